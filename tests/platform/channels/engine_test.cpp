#include <gtest/gtest.h>

#include <deque>

#include "platform/channels/method_channel.h"
#include "platform/channels/plugin_registrar.h"
#include "platform/embedder/engine.h"

namespace vennari::channels {
namespace {

// Runs the engine's posted tasks only when the test says so, to show that nothing is
// delivered inside the call that sent it.
class ManualLoop {
public:
    embedder::Engine::TaskRunner runner() {
        return [this](embedder::Engine::Task task) { _tasks.push_back(std::move(task)); };
    }
    size_t runAll() {
        size_t ran = 0;
        while (!_tasks.empty() && ran < 1000) {
            auto task = std::move(_tasks.front());
            _tasks.pop_front();
            task();
            ++ran;
        }
        return ran;
    }
    size_t pending() const { return _tasks.size(); }

private:
    std::deque<embedder::Engine::Task> _tasks;
};

struct Fixture : ::testing::Test {
    ManualLoop loop;
    embedder::Engine engine{loop.runner()};
    EmbedderMessenger app{engine.messenger()};
};

TEST_F(Fixture, CallReachesHandlerAndReplyComesBackLater) {
    MethodChannel server(&app, "echo");
    std::vector<std::string> seen;
    server.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        seen.push_back(call.method);
        result->success(call.arguments);
    });
    MethodChannel client(&app, "echo");
    std::optional<Decoded<MethodReply>> reply;
    client.invokeMethod("ping", EncodableMap{{"n", int32_t(3)}},
                        [&](Decoded<MethodReply> r) { reply = std::move(r); });

    EXPECT_TRUE(seen.empty());  // nothing runs inside invokeMethod
    EXPECT_FALSE(reply);
    loop.runAll();
    ASSERT_EQ(seen, std::vector<std::string>{"ping"});
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ(*reply->value, MethodReply::success(EncodableMap{{"n", int32_t(3)}}));
}

TEST_F(Fixture, UnhandledChannelAndDroppedResultAnswerNotImplemented) {
    MethodChannel nobody(&app, "nobody");
    std::optional<Decoded<MethodReply>> first, second;
    nobody.invokeMethod("x", {}, [&](Decoded<MethodReply> r) { first = std::move(r); });

    MethodChannel careless(&app, "careless");
    careless.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult>) {});
    careless.invokeMethod("x", {}, [&](Decoded<MethodReply> r) { second = std::move(r); });
    loop.runAll();

    ASSERT_TRUE(first && *first);
    EXPECT_EQ(first->value->kind, MethodReply::Kind::NotImplemented);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(second->value->kind, MethodReply::Kind::NotImplemented);
}

TEST_F(Fixture, OnlyTheFirstAnswerCounts) {
    MethodChannel server(&app, "twice");
    std::unique_ptr<MethodResult> kept;
    server.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
        result->error("E", std::string("first"));
        result->success(true);  // ignored
        kept = std::move(result);
    });
    int replies = 0;
    std::optional<MethodReply> last;
    MethodChannel(&app, "twice").invokeMethod("m", {}, [&](Decoded<MethodReply> r) {
        ++replies;
        last = *r.value;
    });
    loop.runAll();
    kept.reset();  // already answered: sends nothing more
    loop.runAll();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(last, MethodReply::error("E", std::string("first")));
}

TEST_F(Fixture, ARepeatedResponseHandleIsRefused) {
    const VennariMessageResponseHandle* handle = nullptr;
    auto callback = [](VennariMessenger*, const VennariMessage* message, void* user) {
        *static_cast<const VennariMessageResponseHandle**>(user) = message->response_handle;
    };
    auto* messenger = engine.messenger();
    messenger->api->set_callback(messenger, "raw", callback, &handle);
    int replies = 0;
    messenger->api->send(
        messenger, "raw", nullptr, 0,
        [](const uint8_t*, size_t, void* user) { ++*static_cast<int*>(user); }, &replies);
    loop.runAll();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(messenger->api->send_response(messenger, handle, nullptr, 0));
    EXPECT_FALSE(messenger->api->send_response(messenger, handle, nullptr, 0));
    loop.runAll();
    EXPECT_EQ(replies, 1);
    messenger->api->set_callback(messenger, "raw", nullptr, nullptr);
}

TEST_F(Fixture, MalformedCallIsAnsweredNotImplemented) {
    MethodChannel server(&app, "strict");
    bool called = false;
    server.setMethodCallHandler(
        [&](const MethodCall&, std::unique_ptr<MethodResult>) { called = true; });
    Bytes garbage{0x63, 0x01};
    std::optional<size_t> replySize;
    app.send("strict", garbage, [&](ByteView reply) { replySize = reply.size(); });
    loop.runAll();
    EXPECT_FALSE(called);
    ASSERT_TRUE(replySize);
    EXPECT_EQ(*replySize, 0u);
}

TEST(Engine, RegistrarsArePerNameAndDestroyedNewestFirst) {
    ManualLoop loop;
    std::vector<std::string> destroyed;
    {
        embedder::Engine engine(loop.runner());
        auto* a = engine.registrarForPlugin("A");
        auto* b = engine.registrarForPlugin("B");
        EXPECT_EQ(a, engine.registrarForPlugin("A"));
        EXPECT_NE(a, b);
        EXPECT_EQ(a->api->registrar_messenger(a), engine.messenger());
        struct Tag {
            std::vector<std::string>* log;
            std::string name;
        };
        static Tag tagA, tagB;
        tagA = {&destroyed, "A"};
        tagB = {&destroyed, "B"};
        auto onDestroyed = [](VennariPluginRegistrar*, void* user) {
            auto* tag = static_cast<Tag*>(user);
            tag->log->push_back(tag->name);
        };
        a->api->registrar_set_destruction_handler(a, onDestroyed, &tagA);
        b->api->registrar_set_destruction_handler(b, onDestroyed, &tagB);
    }
    EXPECT_EQ(destroyed, (std::vector<std::string>{"B", "A"}));
}

TEST(Engine, PluginsOwnedByTheRegistrarDieWithTheEngine) {
    ManualLoop loop;
    static int alive = 0;
    struct CountingPlugin : Plugin {
        CountingPlugin() { ++alive; }
        ~CountingPlugin() override { --alive; }
    };
    auto before = PluginRegistrarManager::instance().count();
    {
        embedder::Engine engine(loop.runner());
        auto* registrar =
            PluginRegistrarManager::instance().registrarFor(engine.registrarForPlugin("P"));
        EXPECT_EQ(registrar,
                  PluginRegistrarManager::instance().registrarFor(engine.registrarForPlugin("P")));
        registrar->addPlugin(std::make_unique<CountingPlugin>());
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(PluginRegistrarManager::instance().count(), before);
}

TEST(Engine, UnansweredMessagesAreAnsweredOnceWhenTheEngineGoes) {
    ManualLoop loop;
    std::vector<std::string> replies;
    // A plug-in that keeps the result of a call it has not answered yet.
    struct HoldingPlugin : Plugin {
        std::unique_ptr<MethodResult> held;
    };
    {
        embedder::Engine engine(loop.runner());
        auto* registrar =
            PluginRegistrarManager::instance().registrarFor(engine.registrarForPlugin("Holder"));
        auto plugin = std::make_unique<HoldingPlugin>();
        MethodChannel(registrar->messenger(), "slow")
            .setMethodCallHandler(
                [raw = plugin.get()](const MethodCall&, std::unique_ptr<MethodResult> r) {
                    raw->held = std::move(r);
                });
        registrar->addPlugin(std::move(plugin));

        EmbedderMessenger app(engine.messenger());
        MethodChannel(&app, "slow").invokeMethod("m", {}, [&](Decoded<MethodReply> r) {
            replies.push_back(r && r.value->kind == MethodReply::Kind::NotImplemented
                                  ? "slow: not handled"
                                  : "slow: ?");
        });
        loop.runAll();  // the plug-in now holds the call
        app.send("queued", {}, [&](ByteView reply) {
            replies.push_back("queued: " + std::to_string(reply.size()));
        });
        EXPECT_TRUE(replies.empty());
    }
    EXPECT_EQ(replies, (std::vector<std::string>{"slow: not handled", "queued: 0"}));
    loop.runAll();  // what is left in the loop finds no engine and does nothing
    EXPECT_EQ(replies.size(), 2u);
}

}  // namespace
}  // namespace vennari::channels
