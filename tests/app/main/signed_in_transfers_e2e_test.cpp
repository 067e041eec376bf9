// Transfers and merges from the call screen of the real binary, signed in against the
// sandbox-like world of signed_in_world.h: the call to 2000 is handed to 2001 (the fixture's
// caller, a baresip that answers at once), blind and attended. Each ends with no call on the
// user's screen while 2000 and 2001 go on talking to each other. A merge that the SIP edge
// refuses says so. With a colleague whose extension is 2001, the extension typed on the
// transfer keypad is that colleague: the question names her and kamailio sees the REFER to
// her extension. Driven through the binary's UI test driver.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/signed_in_world.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace vennari::signed_in;
using namespace std::chrono_literals;

class SignedInTransfers : public SignedInApplication {
protected:
    // The SIP edge refuses a merge's join REFER (it cannot join the calls).
    void adjustPeers(QProcessEnvironment& env) override {
        env.insert("KAMAILIO_JOIN_REFER", "refuse");
    }
    // From the call screen's TRANSFER tile to the choice for 2001 typed on the panel's keypad,
    // once the call's media is up (as a person's first look at the screen takes): only a call
    // that is connected is held for a consultation call.
    void chooseTransferTo2001() {
        ASSERT_TRUE(callGoesOnFor(3)) << logTail(out).constData();
        ASSERT_TRUE(tap("actionTransfer")) << logTail(out).constData();
        ASSERT_TRUE(tap("transferTab_2")) << logTail(out).constData();
        for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_1"})
            ASSERT_TRUE(tap(key)) << key;
        ASSERT_TRUE(shows("transferNumber", "2001"));
        ASSERT_TRUE(tap("transferNumberAction"));
        ASSERT_TRUE(shows("transferDialogQuestion",
                          "How would you like to transfer this call to Ext: 2001"))
            << "the question does not name the target\n"
            << logTail(out).constData();
    }
    // What 2000 and 2001 say of the call between them: up, and still up two seconds later.
    // `callerCalls`: the calls 2001 has had by then (the consultation call is one).
    void expectTheFarEndsTalk(const char* transferredTo, int callerCalls = 1) {
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return peerLog("farend").contains(QString("Call established: ") + transferredTo);
            },
            15s))
            << peerLog("farend").toStdString();
        EXPECT_TRUE(test::waitUntil(
            [&] { return callerLog().count("Call established: ") == callerCalls; }, 15s))
            << callerLog().toStdString();
        // Two seconds of their call by 2001's own clock: a hang-up meanwhile would have ended it.
        EXPECT_TRUE(test::waitUntil([&] { return callerCallSeconds() >= 2; }, 20s))
            << controlAnswer("listcalls", {}).value_or("no answer").toStdString()
            << callerLog().toStdString();
        // Only our consultation call may have closed there.
        EXPECT_EQ(callerLog().count("session closed"), callerCalls - 1)
            << callerLog().toStdString();
    }
    // How long 2001's call has lasted by its own clock, in seconds ("> [line 1]  0:00:02
    // ESTABLISHED  sips:2000@..." among its active calls); -1 while it has no call or more.
    static int callerCallSeconds() {
        const QStringList lines =
            controlAnswer("listcalls", {}).value_or(QString()).split('\n').filter("[line ");
        static const QRegularExpression lasted("\\]\\s+(\\d+):(\\d\\d):(\\d\\d)\\s");
        const auto match =
            lines.size() == 1 ? lasted.match(lines.front()) : QRegularExpressionMatch();
        if (!match.hasMatch())
            return -1;
        return (match.captured(1).toInt() * 60 + match.captured(2).toInt()) * 60 +
               match.captured(3).toInt();
    }
    int callsEndedSince(qsizetype from) {
        out += app.readAll();
        return test::countEvents(out, "call ended", from);
    }
};

TEST_F(SignedInTransfers, ABlindTransferLeavesNoCallAndTheTargetTalksToTheTransferee) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    chooseTransferTo2001();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(grab("transfer_choice_names_the_target"));
    const qsizetype before = out.size();
    ASSERT_TRUE(tap("blindTransferButton"));
    EXPECT_TRUE(reportedSince(before, "transfer sent")) << out.mid(before).constData();
    // Once 2000 reports that 2001 answered, our call ends by itself.
    EXPECT_TRUE(test::waitUntil([&] { return callsEndedSince(before) == 1; }, 20s))
        << logTail(out).constData();
    EXPECT_FALSE(shows("callStatusLabel", "CALL IN PROGRESS", 2s)) << "a call is still shown";
    expectTheFarEndsTalk("sip:2001@");
    EXPECT_EQ(callsEndedSince(before), 1);
    EXPECT_TRUE(grab("after_a_blind_transfer"));
}

TEST_F(SignedInTransfers, AnAttendedTransferLeavesNoCallAndTheTargetTalksToTheTransferee) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    chooseTransferTo2001();
    if (HasFatalFailure())
        return;
    const qsizetype before = out.size();
    ASSERT_TRUE(tap("attendedTransferButton"));
    // The consultation call: 2001 answers, and the screen offers to complete the transfer.
    ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("Call established: "); }, 20s))
        << callerLog().toStdString();
    EXPECT_TRUE(grab("attended_transfer_consulting"));
    ASSERT_TRUE(tap("completeTransferButton", 20s)) << logTail(out).constData();
    EXPECT_TRUE(reportedSince(before, "transfer sent with replaces"))
        << out.mid(before).constData();
    // 2000 calls 2001 in place of our consultation call; once it reports 2001's answer both our
    // calls end.
    EXPECT_TRUE(test::waitUntil([&] { return callsEndedSince(before) == 2; }, 20s))
        << logTail(out).constData();
    EXPECT_FALSE(shows("callStatusLabel", "CALL IN PROGRESS", 2s)) << "a call is still shown";
    expectTheFarEndsTalk("sip:2001@127.0.0.1?Replaces=", 2);
    EXPECT_EQ(callsEndedSince(before), 2);
    EXPECT_TRUE(grab("after_an_attended_transfer"));
}

// A merge the SIP edge refuses: both calls stay, and the screen says the merge failed.
TEST_F(SignedInTransfers, ARefusedMergeSaysSoAndKeepsBothCalls) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(callGoesOnFor(3)) << logTail(out).constData();
    addToTheCall("2001");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("Call established: "); }, 20s))
        << callerLog().toStdString();
    const qsizetype before = out.size();
    ASSERT_TRUE(tap("mergeCallButton", 20s)) << logTail(out).constData();
    EXPECT_TRUE(reportedSince(before, "transfer sent")) << out.mid(before).constData();
    EXPECT_TRUE(
        shows("toastMessage", "The calls could not be merged. Both calls are still up.", 20s))
        << out.mid(before).constData();
    EXPECT_TRUE(grab("a_refused_merge_says_so"));
    EXPECT_EQ(callsEndedSince(before), 0);
    EXPECT_EQ(callerLog().count("session closed"), 0) << callerLog().toStdString();
}

// This world's colleagues have no SIP account of their own: here Erin Evans (demo-t1) has the
// caller's extension, so the caller's baresip is her far end.
class SignedInTransfersToAColleague : public SignedInTransfers {
protected:
    QString extension() const { return company["caller"].toObject()["username"].toString(); }
    // The sandbox's contacts and colleagues, Erin on the caller's extension; true once posted.
    bool postColleagues() {
        QFile in(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                 "/scripts/world/sandbox/fixtures/contacts.json");
        if (!in.open(QIODevice::ReadOnly))
            return false;
        QJsonObject data = QJsonDocument::fromJson(in.readAll()).object();
        QJsonArray colleagues = data["teammates"].toArray();
        for (qsizetype i = 0; i < colleagues.size(); ++i) {
            QJsonObject colleague = colleagues[i].toObject();
            if (colleague["id"].toString() == "demo-t1")
                colleague["extension"] = extension();
            colleagues[i] = colleague;
        }
        data["teammates"] = colleagues;
        return postData(data).contains("teammates");
    }
    // The proxy's lines for the REFERs it received: "<time> refer <Call-ID> to <Refer-To>".
    QStringList refers() const {
        QFile file(world.path() + "/kamailio/kamailio.log");
        QStringList found;
        if (file.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
                if (line.contains(" refer "))
                    found << line;
        return found;
    }
};

TEST_F(SignedInTransfersToAColleague, ATransferToATypedExtensionGoesToThatColleague) {
    ASSERT_TRUE(postColleagues());
    start();
    signIn();
    if (HasFatalFailure())
        return;
    // The keypad's look-up reads the stored colleagues: a user who has seen the colleagues once.
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(tap("tab_CONTACTS", 30s)) << logTail(out).constData();
    ASSERT_TRUE(tap("contactsTab_colleagues")) << logTail(out).constData();
    ASSERT_TRUE(test::UiDriver(app, out).holds("colleagueRowName", "Erin Evans", 20s))
        << logTail(out).constData();
    ASSERT_TRUE(tap("tab_KEYPAD")) << logTail(out).constData();
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(callGoesOnFor(3)) << logTail(out).constData();
    ASSERT_TRUE(tap("actionTransfer")) << logTail(out).constData();
    ASSERT_TRUE(tap("transferTab_2")) << logTail(out).constData();
    for (const QChar digit : extension())
        ASSERT_TRUE(tap(QString("keypadKey_") + digit)) << digit.toLatin1();
    ASSERT_TRUE(shows("transferNumber", extension()));
    ASSERT_TRUE(tap("transferNumberAction"));
    ASSERT_TRUE(
        shows("transferDialogQuestion", "How would you like to transfer this call to Erin Evans"))
        << "the typed extension is not the colleague\n"
        << logTail(out).constData();
    EXPECT_TRUE(grab("transfer_choice_names_the_colleague"));
    const qsizetype before = out.size();
    const qsizetype refersBefore = refers().size();
    ASSERT_TRUE(tap("blindTransferButton"));
    EXPECT_TRUE(reportedSince(before, "transfer sent")) << out.mid(before).constData();
    QStringList seen;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            seen = refers().mid(refersBefore);
            return !seen.isEmpty();
        },
        10s))
        << "kamailio saw no REFER";
    EXPECT_EQ(seen.size(), 1) << seen.join('\n').toStdString();
    EXPECT_TRUE(seen.front().contains(" to <sip:" + extension() + "@") ||
                seen.front().contains(" to sip:" + extension() + "@"))
        << seen.front().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return callsEndedSince(before) == 1; }, 20s))
        << logTail(out).constData();
    expectTheFarEndsTalk(qPrintable("sip:" + extension() + "@"));
}

}  // namespace
}  // namespace vennari
