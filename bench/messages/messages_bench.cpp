// SMS messaging at the sizes users reach:
//
//   ListPipeline/N     one store change delivered to an open conversation of N messages, 5% of
//                      them reaction texts: de-duplication, reaction keeping, reaction folding and
//                      read overrides, until the new list is emitted (N = 1,000, 10,000, 50,000)
//   ThreadQuerySort    the thread list read and put in display order, 2,000 threads beside
//                      200,000 stored messages
//   ContentSearch      the threads whose messages hold a word (200 of 200,000 messages, in 200
//                      threads), newest match per thread
//
// Targets: under 8 ms per emitted list at 10,000; the content search under 20 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/app_storage/object_db/database.h"
#include "app/features/messages/bloc/sms_messages_bloc.h"
#include "app/managers/subscription_manager.h"
#include "tests/app/features/messages/fake_message_remote.h"

namespace vennari {
namespace {

using test::kNow;

std::vector<SmsMessage> conversation(int n) {
    std::vector<SmsMessage> rows;
    rows.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        SmsMessage m = test::message("m" + std::to_string(i), "t", kNow - n + i,
                                     "message number " + std::to_string(i) + " about the order");
        m.userId = i % 2 ? "me" : "";
        m.authorType = i % 2 ? "AGENT" : "CUSTOMER";
        // Every twentieth text reacts to the message two before it.
        if (i % 20 == 19)
            m.message = "Loved “message number " + std::to_string(i - 2) + " about the order”";
        rows.push_back(std::move(m));
    }
    return rows;
}

void ListPipeline(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    test::MessageWorld w;
    SubscriptionManager subs;
    SmsMessagesBloc bloc(SmsMessagesDeps{
        .repository = w.repository(),
        .local = w.local,
        .subscriptions = &subs,
        .sync = &w.sync,
        .clock = &w.clock,
        .currentUserId = [] { return std::optional<std::string>("me"); },
        .setClipboard = {},
    });
    auto rows = conversation(n);
    std::vector<RMessage> records;
    for (const auto& r : rows)
        records.push_back(toRMessage(r));
    w.local->saveMessages(records);
    bloc.add(InitMessagesEvent{.thread = test::thread("t", kNow)});
    if (bloc.state().messages.size() != static_cast<size_t>(n))
        state.SkipWithError("the conversation did not open");
    int64_t emitted = 0;
    auto counting = bloc.listen([&](const SmsMessagesState&) { ++emitted; });
    bool flip = false;
    for (auto _ : state) {
        // A store change: the newest message's text changes, so the list differs each time.
        flip = !flip;
        rows.back().message = flip ? "see you soon" : "see you later";
        bloc.add(MessagesChangedEvent{rows});
    }
    state.counters["emitted"] = static_cast<double>(emitted);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(ListPipeline)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

struct StoredWorld {
    QTemporaryDir dir;
    FakeClock clock;
    std::shared_ptr<storage::Database> threads;
    std::shared_ptr<storage::Database> messages;
    std::unique_ptr<MessageLocalDataSourceImpl> local;

    StoredWorld() {
        threads = storage::Database::open(
            {dir.filePath("threads.db").toStdString(), {&RThread::schema().info()}, 1, {}});
        messages = storage::Database::open(
            {dir.filePath("messages.db").toStdString(), {&RMessage::schema().info()}, 1, {}});
        local = std::make_unique<MessageLocalDataSourceImpl>(threads, messages, clock);
        std::vector<RThread> ts;
        for (int t = 0; t < 2000; ++t) {
            Thread thread = test::thread("t" + std::to_string(t), kNow - t * 7, t % 9 == 0 ? 2 : 0);
            thread.lastMessage = "last message";
            thread.phoneNumber = "+1555" + std::to_string(1000000 + t);
            ts.push_back(toRThread(thread));
        }
        local->saveThreads(ts);
        std::vector<RMessage> page;
        for (int i = 0; i < 200000; ++i) {
            const std::string thread = "t" + std::to_string(i % 2000);
            // One message in a thousand mentions the invoice, each in a thread of its own, so
            // that the search also builds one hit per thread for 200 threads.
            const bool hit = i % 1000 == (i / 1000) % 1000;
            const std::string text =
                hit ? "Your Invoice is ready " + std::to_string(i)
                    : "see you at " + std::to_string(i % 24) + " about order " + std::to_string(i);
            page.push_back(toRMessage(
                test::message("m" + std::to_string(i), thread, kNow - 200000 + i, text)));
            if (page.size() == 1000) {
                local->saveMessages(page);
                page.clear();
            }
        }
    }
};

StoredWorld& stored() {
    static StoredWorld world;
    return world;
}

void ThreadQuerySort(benchmark::State& state) {
    auto& world = stored();
    for (auto _ : state) {
        auto threads = world.local->getThreads();
        benchmark::DoNotOptimize(threads);
    }
}
BENCHMARK(ThreadQuerySort)->Unit(benchmark::kMillisecond);

void ContentSearch(benchmark::State& state) {
    auto& world = stored();
    size_t hits = 0;
    for (auto _ : state) {
        auto found = world.local->searchMessagesByContent("invoice");
        hits = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["threads"] = static_cast<double>(hits);
}
BENCHMARK(ContentSearch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vennari

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
