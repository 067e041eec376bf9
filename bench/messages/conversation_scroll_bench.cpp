// The conversation page on the offscreen platform over the real conversation holder, with a
// conversation of 10,000 messages in the in-memory service and store: the time from opening it
// to the first frame that shows rows, then to the whole history in the list, and the time of
// each frame while the list scrolls through the middle of the history in 20-pixel steps
// (target: p99 frame under 16 ms); then 50 live messages a second for a minute into the open
// conversation, with the resident memory every ten seconds (target: flat, beyond the rows
// themselves), and the time the feed's delivery of each one takes. The second argument gives
// another number of live seconds. Prints the figures;
// asserts nothing.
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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/features/messages/bloc/sms_messages_bloc.h"
#include "app/features/messages/bloc/sms_threads_bloc.h"
#include "app/features/messages/data/incoming_sms.h"
#include "app/features/messages/presentation/messages_scope.h"
#include "app/managers/subscription_manager.h"
#include "bench/support/resident_memory.h"
#include "tests/app/features/messages/fake_message_remote.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Messages();

namespace {

using namespace vennari;

// The conversation's size; the first argument may give another.
int kMessages = 10000;

class SyncedOnce final : public MessagesSyncedOnceFlag {
public:
    bool isSet() override { return true; }
    void set() override {}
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

// Runs `change`, then spins until the next drawn frame; the time it took in ms, or -1.
double frameAfter(QQuickView& view, const std::function<void()>& change) {
    QEventLoop loop;
    QElapsedTimer clock;
    double at = -1;
    auto c = QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, [&] {
        at = double(clock.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    clock.start();
    change();
    view.update();
    loop.exec();
    QObject::disconnect(c);
    return at;
}

// Spins the event loop until `done` holds (10 s at most); the time it took in ms, or -1.
double until(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 10000)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

using bench::residentKb;

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc > 1)
        kMessages = std::max(1, std::atoi(argv[1]));
    const int liveSeconds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 60;
    qml_register_types_Vennari_Kit();
    qml_register_types_Vennari_Messages();

    test::MessageWorld world;
    std::vector<SmsMessage> newestFirst;
    newestFirst.reserve(kMessages);
    for (int i = kMessages - 1; i >= 0; --i) {
        auto m = test::message("m" + std::to_string(i), "t", test::kNow - 2 * kMessages + i * 2,
                               i % 3 ? "Message number " + std::to_string(i)
                                     : "A longer message, number " + std::to_string(i) +
                                           ", that wraps onto a second line of the bubble");
        if (i % 2)
            m.userId = "me";
        newestFirst.push_back(std::move(m));
    }
    world.remote->chats["t"] = std::move(newestFirst);

    SubscriptionManager subs;
    // The feed's one reader, as the session has it: the live messages reach the open
    // conversation through it.
    auto incoming = std::make_shared<IncomingSms>(IncomingSms::Dependencies{
        .feed = &subs.messageStream,
        .store = incomingSmsStoreOf(world.repository()),
        .clock = &world.clock,
        .isOnScreen = [&world](const std::string& id) { return world.open.isOpen(id); },
    });
    auto threads = std::make_unique<SmsThreadsBloc>(SmsThreadsDeps{
        .repository = world.repository(),
        .local = world.local,
        .subscriptions = &subs,
        .clock = &world.clock,
        .syncedOnce = std::make_shared<SyncedOnce>(),
        .incoming = incoming,
        .reportUnread = [](int64_t) {},
    });
    const nlohmann::ordered_json extra = {{"thread",
                                           {{"id", "t"},
                                            {"name", "+14155550123"},
                                            {"contactName", "Bo Lin"},
                                            {"phoneNumber", "+14155550123"}}},
                                          {"isNewThread", false}};
    MessagesHooks hooks;
    hooks.newConversation = [&] {
        return std::make_unique<SmsMessagesBloc>(SmsMessagesDeps{
            .repository = world.repository(),
            .local = world.local,
            .subscriptions = &subs,
            .incoming = incoming,
            .sync = &world.sync,
            .clock = &world.clock,
            .currentUserId = [] { return std::optional<std::string>("me"); },
            .setClipboard = [](const std::string&) {},
        });
    };
    hooks.routeExtra = [&extra] { return extra; };

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(390, 720);
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    MessagesScope::attach(*view.engine(),
                          std::make_unique<MessagesScope>(world.clock, *threads, std::move(hooks)));
    view.show();

    QElapsedTimer opened;
    opened.start();
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vennari/Messages/MessagesPage.qml")));
    auto* list =
        view.rootObject() ? find(view.rootObject(), QStringLiteral("messagesList")) : nullptr;
    if (!list) {
        std::fprintf(stderr, "conversation_scroll_bench: the page did not load\n");
        return 1;
    }
    until([&] { return list->property("count").toInt() > 0; });
    frameAfter(view, [] {});
    const double firstRows = double(opened.nsecsElapsed()) / 1e6;
    const int before = list->property("count").toInt();
    // The rest of the history comes as the list asks for it (Load More) or at once.
    until([&] { return list->property("count").toInt() >= kMessages; });
    const double whole = double(opened.nsecsElapsed()) / 1e6;
    const int rows = list->property("count").toInt();
    std::printf(
        "conversation of %d messages: first rows (%d) drawn after %.1f ms, %d rows after %.1f "
        "ms%s\n",
        kMessages, before, firstRows, rows, whole,
        rows >= kMessages ? "" : " (the rest waits for Load More)");

    // The middle of the history, 20 pixels a frame, down then up.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, rows / 2), Q_ARG(int, 1));
    frameAfter(view, [] {});
    std::vector<double> frames;
    for (int pass = 0; pass < 2; ++pass)
        for (int step = 0; step < 600; ++step)
            frames.push_back(frameAfter(view, [&] {
                const double y = list->property("contentY").toDouble();
                list->setProperty("contentY", pass == 0 ? y + 20 : y - 20);
            }));
    std::printf(
        "scrolling %zu frames: median %.2f ms, p99 %.2f ms, max %.2f ms (target p99 < 16 ms)\n",
        frames.size(), percentile(frames, 0.5), percentile(frames, 0.99), percentile(frames, 1.0));

    // 50 inbound messages a second, each with its own id and time, as the feed brings them.
    std::printf("live messages, 50 a second for %d s\n", liveSeconds);
    const long startKb = residentKb();
    std::printf("live at 0 s: %.1f MB resident, 0 sent\n", double(startKb) / 1024);
    int sent = 0;
    // The feed's delivery of each message, which runs the holder and the page's list model at
    // once (the store's echo of the save follows on a later turn).
    std::vector<double> delivery;
    delivery.reserve(size_t(liveSeconds) * 50);
    QElapsedTimer live;
    live.start();
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        QElapsedTimer took;
        took.start();
        subs.messageStream.add(test::inboundMessage(
            "t", "live" + std::to_string(sent), "Live message number " + std::to_string(sent),
            std::to_string(int64_t(test::kNow) * 1000 + sent * 20)));
        delivery.push_back(double(took.nsecsElapsed()) / 1e6);
        ++sent;
    });
    tick.start();
    for (int mark = 1; mark <= liveSeconds / 10; ++mark) {
        until([&] { return live.elapsed() >= mark * 10000; });
        std::printf("live at %d s: %.1f MB resident, %d sent, %d rows\n", mark * 10,
                    double(residentKb()) / 1024, sent, list->property("count").toInt());
        std::fflush(stdout);
    }
    until([&] { return live.elapsed() >= liveSeconds * 1000; });
    tick.stop();
    until([&] { return list->property("count").toInt() >= rows + sent; });
    std::printf("live: %d sent, %d rows shown (%d before), %.1f MB added in all\n", sent,
                list->property("count").toInt(), rows, double(residentKb() - startKb) / 1024);

    double total = 0;
    for (double d : delivery)
        total += d;
    std::printf("live: the feed's delivery of a message took %.2f ms on average, p99 %.2f ms\n",
                delivery.empty() ? 0.0 : total / double(delivery.size()),
                percentile(delivery, 0.99));

    view.setSource({});
    threads->close();
    world.clock.runOutTimers();
    return 0;
}
