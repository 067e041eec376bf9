// The root view over an application scope built from fakes: the shell asks the kit once and its
// native-audio line follows the answer. Screenshots: tests/screenshots/shell_*.png.
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <deque>
#include <ostream>
#include <string>

#include "app/main/app_scope.h"
#include "app/main/shell_face.h"
#include "kit/call_reconnection_player.h"
#include "platform/channels/binary_messenger.h"
#include "platform/channels/standard_codec.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Dial();
void qml_register_types_Vennari_Voicemail();
void qml_register_types_Vennari_AudioSettings();
void qml_register_types_Vennari_Home();
void qml_register_types_Vennari_Auth();
void qml_register_types_Vennari_Main();

namespace vennari {
namespace {

using channels::Bytes;
using channels::MethodReply;
namespace codec = channels::StandardMethodCodec;

const QUrl kMainView("qrc:/qt/qml/Vennari/Main/Main.qml");

// The far side of the kit's channels: holds each message until the test answers it. What is
// still unanswered when it is destroyed gets the empty reply, as the runner's engine does, so
// no waiting task is left behind.
class HeldMessenger final : public channels::BinaryMessenger {
public:
    struct Message {
        std::string channel;
        std::string method;
        channels::BinaryReply reply;
    };

    ~HeldMessenger() override {
        for (auto& message : _held)
            if (message.reply)
                message.reply({});
    }
    void send(const std::string& channel, channels::ByteView bytes,
              channels::BinaryReply reply) const override {
        auto call = codec::decodeMethodCall(bytes);
        _held.push_back({channel, call ? call.value->method : "?", std::move(reply)});
    }
    void setMessageHandler(const std::string&, channels::BinaryMessageHandler) override {}

    const std::deque<Message>& held() const { return _held; }
    // Answers the oldest held message with `reply`; false when none is held.
    bool answer(const Bytes& reply) {
        if (_held.empty())
            return false;
        auto message = std::move(_held.front());
        _held.pop_front();
        message.reply(reply);
        return true;
    }

private:
    mutable std::deque<Message> _held;
};

// The root view in an offscreen window whose engine holds a scope built from fakes.
class ShellView {
public:
    explicit ShellView(bool withScope = true) {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Dial();
        qml_register_types_Vennari_Voicemail();
        qml_register_types_Vennari_AudioSettings();
        qml_register_types_Vennari_Home();
        qml_register_types_Vennari_Auth();
        qml_register_types_Vennari_Main();
        if (withScope) {
            auto messenger = std::make_unique<HeldMessenger>();
            _messenger = messenger.get();
            AppScope::attach(_harness.engine(),
                             std::make_unique<AppScope>(std::move(messenger), _clock));
        }
    }

    bool load() { return _harness.load(kMainView); }
    HeldMessenger& messenger() { return *_messenger; }
    AppScope* scope() { return AppScope::of(&_harness.engine()); }
    test::QuickHarness& harness() { return _harness; }
    QString status() const {
        auto* item = _harness.find("nativeBridgeStatus");
        return item ? item->property("text").toString() : QStringLiteral("(no status item)");
    }

private:
    FakeClock _clock;  // declared first: the scope in the harness's engine reads it to the end
    test::QuickHarness _harness;
    HeldMessenger* _messenger = nullptr;
};

struct AnswerCase {
    const char* name;
    Bytes reply;
    const char* state;  // the word the view shows after "Native audio: "
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class ShellAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ShellAnswer, TheStatusShowsCheckingUntilTheKitAnswersThenTheAnswer) {
    const auto& c = GetParam();
    ShellView shell;
    ASSERT_TRUE(shell.load());

    EXPECT_EQ(shell.status(), "Native audio: checking");
    ASSERT_EQ(shell.messenger().held().size(), 1u);
    EXPECT_EQ(shell.messenger().held().front().channel, "vennari_app_audio");
    EXPECT_EQ(shell.messenger().held().front().method, "testConnection");
    EXPECT_TRUE(QFile::exists(shell.harness().screenshot("shell_checking")));

    ASSERT_TRUE(shell.messenger().answer(c.reply));
    auto shown = QStringLiteral("Native audio: ") + c.state;
    EXPECT_TRUE(test::waitUntil([&] { return shell.status() == shown; }))
        << qPrintable(shell.status());
    // One picture per state: the rows that end in the same state draw the same view.
    EXPECT_TRUE(QFile::exists(shell.harness().screenshot(QStringLiteral("shell_") + c.state)));
    EXPECT_TRUE(shell.messenger().held().empty()) << "the shell asks once";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ShellAnswer,
    ::testing::Values(
        AnswerCase{"Connected", codec::encodeReply(MethodReply::success(true)), "connected"},
        AnswerCase{"AnsweredFalse", codec::encodeReply(MethodReply::success(false)), "unavailable"},
        AnswerCase{"Failed",
                   codec::encodeReply(MethodReply::error("no_device", "no output device")),
                   "unavailable"},
        // The empty reply: nobody handles the channel.
        AnswerCase{"NotHandled", codec::encodeReply(MethodReply::notImplemented()), "unavailable"},
        AnswerCase{"Unreadable", Bytes{0xff}, "unavailable"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShellView, AnEngineWithoutAScopeShowsUnavailable) {
    ShellView shell(false);
    EXPECT_EQ(AppScope::of(&shell.harness().engine()), nullptr);
    ASSERT_TRUE(shell.load());
    EXPECT_EQ(shell.status(), "Native audio: unavailable");
}

// The view goes away while the kit's question is still open: the late (empty) answer reaches a
// task whose shell is gone, and must not touch it.
TEST(ShellView, ClosingTheViewBeforeTheKitAnswersLeavesNothingBehind) {
    ShellView shell;
    ASSERT_TRUE(shell.load());
    ASSERT_EQ(shell.messenger().held().size(), 1u);
    shell.harness().view().setSource({});
    EXPECT_EQ(shell.harness().find("nativeBridgeStatus"), nullptr);
    ASSERT_TRUE(shell.messenger().answer(codec::encodeReply(MethodReply::success(true))));
}

// Faces keep references into the scope's managers, so the engine must destroy them first.
TEST(ShellView, TheScopeOutlivesTheFacesBuiltFromIt) {
    auto shell = std::make_unique<ShellView>();
    ASSERT_TRUE(shell->load());
    auto* face = shell->harness().root()->findChild<ShellFace*>();
    ASSERT_NE(face, nullptr);
    QPointer<AppScope> scope = shell->scope();
    ASSERT_FALSE(scope.isNull());
    bool faceDestroyed = false;
    bool scopeAliveThen = false;
    QObject::connect(face, &QObject::destroyed, [&] {
        faceDestroyed = true;
        scopeAliveThen = !scope.isNull();
    });
    shell.reset();
    EXPECT_TRUE(faceDestroyed);
    EXPECT_TRUE(scopeAliveThen);
    EXPECT_TRUE(scope.isNull()) << "the engine owns its scope";
}

// The call layer's reconnection ping goes out on the scope's messenger, and on none once the
// scope is gone.
TEST(ShellView, TheReconnectionPingGoesOutOnTheScopesMessenger) {
    auto shell = std::make_unique<ShellView>();
    auto& ping = CallReconnectionPlayer::instance();
    auto start = ping.startPing();
    ASSERT_FALSE(shell->messenger().held().empty());
    EXPECT_EQ(shell->messenger().held().back().channel, "vennari_kit");
    EXPECT_EQ(shell->messenger().held().back().method, "startReconnectionPing");
    auto stop = ping.stopPing();
    EXPECT_EQ(shell->messenger().held().back().method, "stopReconnectionPing");
    ASSERT_TRUE(shell->messenger().answer(codec::encodeReply(MethodReply::success())));
    ASSERT_TRUE(shell->messenger().answer(codec::encodeReply(MethodReply::success())));
    EXPECT_TRUE(test::waitUntil([&] { return start.isReady() && stop.isReady(); }));

    shell.reset();
    auto after = ping.startPing();
    EXPECT_TRUE(test::waitUntil([&] { return after.isReady(); })) << "nothing to send it on";
}

}  // namespace
}  // namespace vennari
