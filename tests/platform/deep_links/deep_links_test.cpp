// Links between the runner's plug-in and the application's receiver through a real engine: the
// start link and links handed over before the application listens wait for it, in order.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/channels/binary_messenger.h"
#include "platform/deep_links/deep_links.h"
#include "platform/embedder/engine.h"

namespace vennari::platform {
namespace {

TEST(AppLinks, AcceptsOnlyTheSchemesOwnTextsOfABoundedLength) {
    struct Case {
        std::string text;
        bool link;
    } cases[] = {
        {"vennari://dial?number=123", true},
        {"VENNARI://dial", true},
        {"vennari:x", true},
        {"vennari:", false},
        {"", false},
        {"https://example.com", false},
        {"xvennari://dial", false},
        {"--flag", false},
        {"vennari://dial?number=1\r\nInjected: yes", false},
        {"vennari://" + std::string(kMaxDeepLinkBytes, 'a'), false},
        {"vennari://" + std::string(kMaxDeepLinkBytes - 10, 'a'), true},
    };
    // Two of the texts are as long as the limit or longer, so a failure prints only the first 60
    // characters.
    for (const auto& c : cases)
        EXPECT_EQ(isAppLink(c.text), c.link) << c.text.substr(0, 60);
}

// The arrays are laid out like main's, with the program's name first and a null at the end. An
// argument that is no link, or none at all, gives nullopt.
TEST(AppLinks, TheStartLinkIsTheFirstArgumentWhenItIsALink) {
    char program[] = "vennari", link[] = "vennari://voicemail", other[] = "multi_window";
    char* withLink[] = {program, link, nullptr};
    char* withOther[] = {program, other, nullptr};
    char* alone[] = {program, nullptr};
    EXPECT_EQ(startLinkFrom(2, withLink), std::optional<std::string>("vennari://voicemail"));
    EXPECT_EQ(startLinkFrom(2, withOther), std::nullopt);
    EXPECT_EQ(startLinkFrom(1, alone), std::nullopt);
}

// An engine whose tasks land in a queue and run only when a test calls run(). So a test decides
// what has happened before the application listens and what comes after.
struct DeepLinkDelivery : ::testing::Test {
    // Declared before the engine, whose callback pushes into it, so that it is also destroyed
    // after the engine.
    std::deque<embedder::Engine::Task> tasks;
    std::unique_ptr<embedder::Engine> engine = std::make_unique<embedder::Engine>(
        [this](embedder::Engine::Task task) { tasks.push_back(std::move(task)); });
    channels::EmbedderMessenger appMessenger{engine->messenger()};
    std::vector<std::string> received;
    std::vector<std::string> errors;

    // Also runs tasks that are added on the way. The bound of 1000 ends a test whose tasks keep
    // posting new ones.
    void run() {
        for (int i = 0; i < 1000 && !tasks.empty(); ++i) {
            // Taken out of the queue before it runs, since the task may push further ones.
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
    // The start text is handed on as given, so a test can also start with something that is no
    // link.
    DeepLinkPlugin* plugin(std::optional<std::string> start) {
        return registerDeepLinkPlugin(engine->registrarForPlugin(kDeepLinkRegistrarName),
                                      std::move(start));
    }
    // The callbacks write to the fixture and not to the receiver, so a call made after the
    // receiver has gone would still be noticed.
    void listen(DeepLinkReceiver& receiver) {
        receiver.listen([this](const std::string& link) { received.push_back(link); },
                        [this](const std::string& error) { errors.push_back(error); });
    }
};

TEST_F(DeepLinkDelivery, LinksFromBeforeTheApplicationListenedArriveFirstAndInOrder) {
    auto* links = plugin("vennari://dial?number=1");
    EXPECT_TRUE(links->deliver("vennari://calls/a/accept"));
    EXPECT_FALSE(links->deliver("https://elsewhere.example"));
    run();
    // The start link and the delivered one; the refused https link was not kept. Running the tasks
    // with nobody listening must not lose either.
    EXPECT_EQ(links->waiting(), 2u);

    DeepLinkReceiver receiver(&appMessenger);
    listen(receiver);
    EXPECT_TRUE(received.empty()) << "delivered inside the call";
    // Hands over the two waiting links, so that the third is delivered to a receiver already
    // listening.
    run();
    EXPECT_TRUE(links->deliver("vennari://voicemail"));
    run();
    EXPECT_EQ(received,
              (std::vector<std::string>{"vennari://dial?number=1", "vennari://calls/a/accept",
                                        "vennari://voicemail"}));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(links->waiting(), 0u);
}

TEST_F(DeepLinkDelivery, AStartWithoutALinkDeliversOnlyLaterOnes) {
    // A start argument that is not a link is dropped without an error, so nothing is waiting when
    // the receiver listens.
    auto* links = plugin(std::string("--verbose"));
    DeepLinkReceiver receiver(&appMessenger);
    listen(receiver);
    run();
    EXPECT_TRUE(received.empty());
    links->deliver("vennari://ui_foreground");
    run();
    EXPECT_EQ(received, std::vector<std::string>{"vennari://ui_foreground"});
}

TEST_F(DeepLinkDelivery, WithoutTheRunnersPluginTheReceiverHearsOneError) {
    DeepLinkReceiver receiver(&appMessenger);
    listen(receiver);
    run();
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(errors.size(), 1u);
    // A receiver may listen only once, even when its first attempt ended in an error.
    EXPECT_THROW(listen(receiver), std::logic_error);
}

TEST_F(DeepLinkDelivery, AReceiverGoneBeforeTheAnswerIsNotCalled) {
    auto* links = plugin("vennari://dial?number=1");
    {
        DeepLinkReceiver receiver(&appMessenger);
        // The receiver goes before any task has run, so its request is still unanswered when the
        // block ends.
        listen(receiver);
    }
    run();
    // A link handed over later must not reach the destroyed receiver either.
    links->deliver("vennari://voicemail");
    run();
    EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace vennari::platform
