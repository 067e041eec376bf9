// Failed calls of the real binary in the call history: the application reports each failure to
// the service (callStateForPlugin, status "failed") and the CALLS list shows every failed call as
// a row of its own, newest first, in the direction it went: two numbers the registrar refuses,
// and, with no sound server at all (the dial pad's no-microphone banner says so first), a call
// placed and the caller's call answered, both failing on the microphone.

#include <QJsonObject>
#include <utility>

#include "tests/app/main/signed_in_world.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace vennari::signed_in;
using namespace std::chrono_literals;
namespace port = test::e2e_port;

class SignedInFailedCalls : public SignedInApplication {
protected:
    // The number on the dial pad and the call button; true once the registrar refused it and
    // the application reported the failure, back on an empty dial pad.
    ::testing::AssertionResult dialRefused(const QString& number) {
        const qsizetype typing = out.size();
        for (const QChar digit : number)
            if (!tap(QString("keypadKey_") + digit))
                return ::testing::AssertionFailure() << "no key " << digit.toLatin1();
        if (!shows("numberField", number))
            return ::testing::AssertionFailure()
                   << "the number field does not show " << number.toStdString() << ": "
                   << out.mid(typing).constData();
        const qsizetype before = out.size();
        const size_t reported = reports().size();
        if (!tap("callButton"))
            return ::testing::AssertionFailure() << "no call button";
        if (!reportedMatching(before, "call failed 404 .*").hasMatch())
            return ::testing::AssertionFailure() << out.mid(before).constData();
        if (!reportedAgain(reported, number))
            return ::testing::AssertionFailure()
                   << "no report of the call for " << number.toStdString();
        if (!shows("numberField", ""))
            return ::testing::AssertionFailure() << "not back on the dial pad";
        return ::testing::AssertionSuccess();
    }
    // The calls' reports the sandbox has received, oldest first.
    std::vector<QJsonObject> reports() {
        return sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}),
                              "callStateForPlugin");
    }
    // Once the sandbox has received a report more than `known`, the newest naming `number`.
    bool reportedAgain(size_t known, const QString& number) {
        std::vector<QJsonObject> all;
        return test::waitUntil(
                   [&] {
                       out += app.readAll();
                       all = reports();
                       return all.size() > known;
                   },
                   15s) &&
               all.back()["variables"].toObject()["input"].toObject()["number"].toString() ==
                   number;
    }
};

TEST_F(SignedInFailedCalls, CallsTheRegistrarRefusesAreRowsOfTheCallHistory) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 30s)) << out.constData();

    // Neither number has an account at the registrar: each call ends on 404.
    ASSERT_TRUE(dialRefused("2999"));
    ASSERT_TRUE(dialRefused("2998"));
    const auto reports = sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}),
                                        "callStateForPlugin");
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& [report, number] : {std::pair{reports[0], "2999"}, {reports[1], "2998"}}) {
        const QJsonObject input = report["variables"].toObject()["input"].toObject();
        EXPECT_EQ(input["status"].toString(), "failed");
        EXPECT_EQ(input["number"].toString(), number);
        EXPECT_EQ(input["userId"].toString(), "user-1");
    }

    // Both are in the history, the newest first, each a row of its own.
    ASSERT_TRUE(tap("tab_CALLS"));
    ASSERT_TRUE(ui("text callRow_sbx-failed-2", "text callRow_sbx-failed-2", 20s))
        << out.right(3000).constData();
    EXPECT_TRUE(ui("text callRow_sbx-failed-1", "text callRow_sbx-failed-1"));
    EXPECT_TRUE(shows("callRowTitle", "Ext: 2998"));
    EXPECT_TRUE(shows("callRowSubtitle", "Outbound Direct"));
    EXPECT_TRUE(grab("calls_app_failed_calls"));

    // The user placed them: the Incoming filter leaves both out, the Outgoing filter keeps both.
    ASSERT_TRUE(tap("directFilter_Incoming"));
    EXPECT_TRUE(ui("text callRow_sbx-failed-2", "none callRow_sbx-failed-2"));
    EXPECT_TRUE(ui("text callRow_sbx-failed-1", "none callRow_sbx-failed-1"));
    ASSERT_TRUE(tap("directFilter_Outgoing"));
    EXPECT_TRUE(ui("text callRow_sbx-failed-2", "text callRow_sbx-failed-2"));
    EXPECT_TRUE(ui("text callRow_sbx-failed-1", "text callRow_sbx-failed-1"));
    EXPECT_TRUE(grab("calls_app_failed_calls_outgoing"));
}

// No sound server at all: the dial pad says before the call that no microphone can be used; the
// call placed anyway and the caller's call answered anyway both fail on the microphone, and both
// are in the history, each in the direction it went.
TEST_F(SignedInFailedCalls, WithoutAMicrophoneAPlacedAndAnAnsweredCallAreInTheHistory) {
    overrides.insert("PULSE_SERVER", "unix:" + world.path() + "/no-sound-server");
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 30s)) << out.constData();
    ASSERT_TRUE(ui("text noMicrophoneMessage",
                   "text noMicrophoneMessage No microphone found. Calls need one: connect a "
                   "microphone or headset before you place or answer a call.",
                   30s))
        << out.right(3000).constData();
    EXPECT_TRUE(grab("calls_app_no_microphone_banner"));
    const char* deniedMedia = "call failed \\d+ User Denied Media Access";

    const qsizetype placed = out.size();
    for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
        ASSERT_TRUE(tap(key)) << key;
    ASSERT_TRUE(tap("callButton"));
    EXPECT_TRUE(reportedMatching(placed, deniedMedia).hasMatch()) << out.mid(placed).constData();
    ASSERT_TRUE(reportedAgain(0, "2000")) << out.mid(placed).constData();

    const qsizetype ringing = out.size();
    const QString caller = company["caller"].toObject()["username"].toString();
    ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("200 OK"); }, 10s))
        << callerLog().toStdString();
    ASSERT_TRUE(
        control("dial", "sip:" + company["caller"].toObject()["calls"].toString() + "@127.0.0.1"));
    ASSERT_TRUE(tap("answerCallButton", 15s)) << out.mid(ringing).constData();
    EXPECT_TRUE(reportedMatching(ringing, deniedMedia).hasMatch()) << out.mid(ringing).constData();
    EXPECT_TRUE(reportedAgain(1, caller)) << out.mid(ringing).constData();

    ASSERT_TRUE(tap("tab_CALLS"));
    ASSERT_TRUE(ui("text callRow_sbx-failed-2", "text callRow_sbx-failed-2", 20s))
        << out.right(3000).constData();
    EXPECT_TRUE(shows("callRowTitle", "Ext: " + caller));
    EXPECT_TRUE(shows("callRowSubtitle", "Inbound Direct"));
    EXPECT_TRUE(ui("text callRow_sbx-failed-1", "text callRow_sbx-failed-1"));
    EXPECT_TRUE(grab("calls_app_failed_calls_without_a_microphone"));
    ASSERT_TRUE(tap("directFilter_Outgoing"));
    EXPECT_TRUE(ui("text callRow_sbx-failed-2", "none callRow_sbx-failed-2"));
    EXPECT_TRUE(shows("callRowTitle", "Ext: 2000"));
}

}  // namespace
}  // namespace vennari
