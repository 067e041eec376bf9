// The home screen in-process on the offscreen platform, signed in over fakes: time from loading
// the root view to the first frame that shows the home screen, the resident memory once idle,
// and the time from a tab tap to the new page in the item tree with its view built.
// Every screen module is registered, as the application does, so each tab shows its real view.
// Targets: under 300 ms, under 120 MB, under 16 ms at the 99th percentile to the new page in the
// item tree (the frame drawn with it is printed beside). Prints the figures;
// asserts nothing. An argument gives the number of tab switches (200 unless told).
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/bloc/app_bloc.h"
#include "app/features/home/bloc/bottom_nav_cubit.h"
#include "app/main/app_scope.h"
#include "platform/channels/binary_messenger.h"
#include "platform/clock_qt/qt_clock.h"

void qml_register_types_Vennari_Main();
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Dial();
void qml_register_types_Vennari_Home();
void qml_register_types_Vennari_Auth();
void qml_register_types_Vennari_History();
void qml_register_types_Vennari_Contacts();
void qml_register_types_Vennari_CallDetails();
void qml_register_types_Vennari_Messages();
void qml_register_types_Vennari_Presence();
void qml_register_types_Vennari_Settings();
void qml_register_types_Vennari_AccountSettings();
void qml_register_types_Vennari_AudioSettings();
void qml_register_types_Vennari_Logging();
void qml_register_types_Vennari_Assistant();
void qml_register_types_Vennari_Notes();
void qml_register_types_Vennari_Voicemail();

namespace {

using namespace vennari;

class SilentMessenger final : public channels::BinaryMessenger {
public:
    void send(const std::string&, channels::ByteView, channels::BinaryReply reply) const override {
        if (reply)
            reply({});
    }
    void setMessageHandler(const std::string&, channels::BinaryMessageHandler) override {}
};

QQuickItem* find(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (auto* child : item->childItems())
        if (auto* hit = find(child, name))
            return hit;
    return nullptr;
}

// Times in ms from the clock's start: to the first moment `done` holds (looked at on every turn
// of the event loop), and to the first drawn frame after which it holds; -1 for what did not
// come within the limit.
struct Reached {
    double inTree = -1;
    double onScreen = -1;
};

Reached untilFrameWhere(QQuickView& view, const std::function<bool()>& done, QElapsedTimer& clock,
                        int limitMs = 10000, bool everyTurn = false) {
    QEventLoop loop;
    Reached at;
    auto c = QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, [&] {
        // Read before the check: looking for the page is the bench's cost, not the frame's.
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (done()) {
            at.onScreen = now;
            if (at.inTree < 0)
                at.inTree = now;
            loop.quit();
        }
    });
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, &loop, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (at.inTree < 0 && done()) {
            at.inTree = now;
            turns.stop();
        }
    });
    if (everyTurn)
        turns.start();
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    view.update();
    loop.exec();
    QObject::disconnect(c);
    return at;
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The value below which `share` of the sorted figures lie (nearest rank).
double percentile(const std::vector<double>& sorted, double share) {
    if (sorted.empty())
        return -1;
    size_t rank = size_t(share * double(sorted.size()) + 0.999999);
    return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
}

// Whether a frame of the home screen's pages holds a page of that view with its view built. A
// tab's page slides in over the page it replaces, so for the length of the slide both are there.
// Only the frames are looked at: a walk of the whole item tree at every frame would be most of
// what is measured.
bool builtPage(QQuickItem* pages, const QString& viewName) {
    for (auto* frame : pages->childItems()) {
        auto* page = qvariant_cast<QQuickItem*>(frame->property("item"));
        if (!page || page->property("viewName").toString() != viewName)
            continue;
        auto* loader = find(page, QStringLiteral("routeView"));
        if (loader && loader->property("status").toInt() == 1  // Loader.Ready
            && qvariant_cast<QQuickItem*>(loader->property("item")) != nullptr)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    qml_register_types_Vennari_Kit();
    qml_register_types_Vennari_Dial();
    qml_register_types_Vennari_Home();
    qml_register_types_Vennari_Auth();
    qml_register_types_Vennari_History();
    qml_register_types_Vennari_Contacts();
    qml_register_types_Vennari_CallDetails();
    qml_register_types_Vennari_Messages();
    qml_register_types_Vennari_Presence();
    qml_register_types_Vennari_Settings();
    qml_register_types_Vennari_AccountSettings();
    qml_register_types_Vennari_AudioSettings();
    qml_register_types_Vennari_Logging();
    qml_register_types_Vennari_Assistant();
    qml_register_types_Vennari_Notes();
    qml_register_types_Vennari_Voicemail();
    qml_register_types_Vennari_Main();

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(390, 780);
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    std::vector<std::function<void()>> frames;
    ShellNavigation::Hooks hooks;
    hooks.afterFrame = [&](std::function<void()> f) {
        frames.push_back(std::move(f));
        view.update();
    };
    // When the work queued after a frame (for a tab switch, the route change) has run, in the
    // switch's own time.
    QElapsedTimer* switchClock = nullptr;
    double routed = -1;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
        auto due = std::move(frames);
        frames.clear();
        for (auto& f : due)
            f();
        if (!due.empty() && switchClock)
            routed = double(switchClock->nsecsElapsed()) / 1e6;
    });
    auto& scope = AppScope::attach(
        *view.engine(),
        std::make_unique<AppScope>(std::make_unique<SilentMessenger>(), QtClock::instance(),
                                   appbloc::Ports{}, std::move(hooks)));
    scope.appBloc().add(AppLoggedInEvent{});
    scope.router().go("/vuruzev");

    QElapsedTimer clock;
    clock.start();
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vennari/Main/Main.qml")));
    view.show();
    double firstFrame =
        untilFrameWhere(
            view, [&] { return find(view.contentItem(), "homeScreen") != nullptr; }, clock)
            .onScreen;
    std::printf("home screen first frame: %.1f ms (target < 300 ms)\n", firstFrame);

    // Idle: let the first timers and animations settle.
    {
        QEventLoop idle;
        QTimer::singleShot(2000, &idle, &QEventLoop::quit);
        idle.exec();
    }
    std::printf("idle resident memory: %.1f MB (target < 120 MB)\n", residentKb() / 1024.0);

    const char* views[] = {"ContactsPage", "CallsPage", "VuruZevRoot", "ThreadsPage",
                           "CampaignRoute"};
    auto* pages = find(view.contentItem(), QStringLiteral("homePages"));
    if (!pages) {
        std::printf("the home screen has no pages\n");
        return 1;
    }
    std::vector<double> inTree, onScreen, built;
    std::vector<double> perTab[5];
    int unbuilt = 0;
    for (int round = 0; round < rounds; ++round) {
        int tab = round % 5;  // every tab in turn, never the one already shown
        if (tab == scope.tabs().state())
            tab = (tab + 1) % 5;
        QElapsedTimer t;
        t.start();
        routed = -1;
        switchClock = &t;
        scope.navigation().changeTab(tab, std::string(kShellTabRoots[size_t(tab)]));
        // The new page in the item tree with its view built, and the first frame drawn with it
        // (it then slides in over the old one).
        const QString wanted = QString::fromUtf8(views[tab]);
        const Reached at = untilFrameWhere(
            view, [&] { return builtPage(pages, wanted); }, t, 1000, true);
        switchClock = nullptr;
        if (at.onScreen < 0) {
            ++unbuilt;
        } else {
            inTree.push_back(at.inTree);
            onScreen.push_back(at.onScreen);
            if (routed >= 0)
                built.push_back(at.inTree - routed);
            perTab[tab].push_back(at.inTree);
        }
        // The slide ends and the old page goes before the next tap, as between a user's taps
        // (after a page that came late too).
        QElapsedTimer settling;
        settling.start();
        while (pages->property("inMotion").toBool() && settling.elapsed() < 2000) {
            QEventLoop wait;
            QTimer::singleShot(10, &wait, &QEventLoop::quit);
            wait.exec();
        }
    }
    const auto summary = [](std::vector<double>& figures) {
        std::sort(figures.begin(), figures.end());
        return std::array<double, 4>{percentile(figures, 0.5), percentile(figures, 0.9),
                                     percentile(figures, 0.99),
                                     figures.empty() ? -1 : figures.back()};
    };
    const auto tree = summary(inTree);
    const auto screen = summary(onScreen);
    std::printf(
        "tab switch, %d switches, from the tap to the new page in the item tree: median %.2f ms, "
        "p90 %.2f ms, p99 %.2f ms, max %.2f ms (target p99 < 16 ms)\n",
        rounds, tree[0], tree[1], tree[2], tree[3]);
    std::printf(
        "  to the next frame drawn with it: median %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f "
        "ms; pages not there within a second: %d\n",
        screen[0], screen[1], screen[2], screen[3], unbuilt);
    for (int tab = 0; tab < 5; ++tab) {
        const auto figures = summary(perTab[tab]);
        std::printf("  to %-14s in the tree: median %.2f ms, p99 %.2f ms\n", views[tab], figures[0],
                    figures[2]);
    }
    const auto build = summary(built);
    std::printf(
        "  of it, from the route change (a frame after the tap) to the page built: median %.2f ms, "
        "p99 %.2f ms\n",
        build[0], build[2]);
    return 0;
}
