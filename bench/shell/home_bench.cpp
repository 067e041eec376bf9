// The home screen in-process on the offscreen platform, signed in over fakes: time from loading
// the root view to the first frame that shows the home screen, the resident memory once idle,
// and the time from a tab tap to the next frame that shows the new page with its view built.
// Every screen module is registered, as the application does, so each tab shows its real view.
// Targets: under 300 ms, under 120 MB, under 16 ms at the 99th percentile. Prints the figures;
// asserts nothing. An argument gives the number of tab switches (200 unless told).
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/bloc/app_bloc.h"
#include "app/features/home/presentation/bloc/bottom_nav_cubit.h"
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

// Spins until `done` holds right after a drawn frame; the time to that frame in ms, or -1.
double untilFrameWhere(QQuickView& view, const std::function<bool()>& done, QElapsedTimer& clock) {
    QEventLoop loop;
    double at = -1;
    auto c = QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, [&] {
        // Read before the check: walking the item tree is the bench's cost, not the frame's.
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (done()) {
            at = now;
            loop.quit();
        }
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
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

// The home page's view once its loader has built it; null while it loads or when it failed.
QQuickItem* builtView(QQuickItem* root) {
    auto* page = find(root, "homePage");
    auto* loader = page ? find(page, "routeView") : nullptr;
    if (!loader || loader->property("status").toInt() != 1)  // Loader.Ready
        return nullptr;
    return qvariant_cast<QQuickItem*>(loader->property("item"));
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
    // How long the work queued after a frame takes: for a tab switch, the route change that
    // tears the old page down and builds the new one.
    std::vector<double> builds;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
        auto due = std::move(frames);
        frames.clear();
        for (auto& f : due) {
            QElapsedTimer t;
            t.start();
            f();
            builds.push_back(double(t.nsecsElapsed()) / 1e6);
        }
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
    double firstFrame = untilFrameWhere(
        view, [&] { return find(view.contentItem(), "homeScreen") != nullptr; }, clock);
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
    std::vector<double> switches;
    std::vector<double> perTab[5];
    int unbuilt = 0;
    for (int round = 0; round < rounds; ++round) {
        int tab = round % 5;  // every tab in turn, never the one already shown
        if (tab == scope.tabs().state())
            tab = (tab + 1) % 5;
        QElapsedTimer t;
        t.start();
        scope.navigation().changeTab(tab, std::string(kShellTabRoots[size_t(tab)]));
        double ms = untilFrameWhere(
            view,
            [&] {
                auto* name = find(view.contentItem(), "routePageName");
                return name && name->property("title").toString() == views[tab];
            },
            t);
        if (!builtView(view.contentItem()))
            ++unbuilt;
        switches.push_back(ms);
        perTab[tab].push_back(ms);
    }
    std::sort(switches.begin(), switches.end());
    std::printf(
        "tab switch to the next frame showing the page, %d switches: median %.2f ms, p90 %.2f ms, "
        "p99 %.2f ms, max %.2f ms (target p99 < 16 ms); pages whose view was not built: %d\n",
        rounds, percentile(switches, 0.5), percentile(switches, 0.9), percentile(switches, 0.99),
        switches.back(), unbuilt);
    for (int tab = 0; tab < 5; ++tab) {
        std::sort(perTab[tab].begin(), perTab[tab].end());
        std::printf("  to %-14s median %.2f ms, p99 %.2f ms\n", views[tab],
                    percentile(perTab[tab], 0.5), percentile(perTab[tab], 0.99));
    }
    std::sort(builds.begin(), builds.end());
    std::printf(
        "  of which the route change (old page down, new page built): median %.2f ms, p99 "
        "%.2f ms\n",
        percentile(builds, 0.5), percentile(builds, 0.99));
    return 0;
}
