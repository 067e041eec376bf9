// The home screen in-process on the offscreen platform, signed in over fakes: time from loading
// the root view to the first frame that shows the home screen, the resident memory once idle,
// and the time from a tab tap to the next frame that shows the new page. Targets: under 300 ms,
// under 120 MB, under 16 ms. Prints the figures; asserts nothing.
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

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Home();
void qml_register_types_Vennari_Auth();
void qml_register_types_Vennari_Main();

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

// Spins until `done` holds right after a drawn frame; the time it took in ms, or -1.
double untilFrameWhere(QQuickView& view, const std::function<bool()>& done, QElapsedTimer& clock) {
    QEventLoop loop;
    double at = -1;
    auto c = QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, [&] {
        if (done()) {
            at = double(clock.nsecsElapsed()) / 1e6;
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qml_register_types_Vennari_Kit();
    qml_register_types_Vennari_Home();
    qml_register_types_Vennari_Auth();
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
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
        auto due = std::move(frames);
        frames.clear();
        for (auto& f : due)
            f();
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
    for (int round = 0; round < 20; ++round) {
        int tab = (round % 4 == 2) ? 4 : round % 4;  // never the tab already shown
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
        switches.push_back(ms);
    }
    std::printf(
        "tab switch to the next frame showing the page: median %.2f ms, max %.2f ms "
        "(target < 16 ms)\n",
        median(switches), *std::max_element(switches.begin(), switches.end()));
    return 0;
}
