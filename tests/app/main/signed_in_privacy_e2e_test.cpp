// What the logs keep of a user, through the real binary against the sandbox and its log store:
// with logging on at INFO, the text of a sent SMS is in no log file, in the week's zip or in an
// upload; the hour a user wrote goes up under their customer only; after they sign out and
// another user of another customer signs in, the next upload carries none of the first user's
// files; and the log files are their owner's only.
//
// The hours pass by the binary's time zone: each run starts an hour further east, so the hour
// the run before wrote is a finished one (the file names are local hours; tokens and
// certificates go by UTC).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/log_store_world.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace vennari::signed_in;
using namespace std::chrono_literals;
namespace port = test::e2e_port;

constexpr const char* kSmsText = "Meet me at 42 Quiet Lane";

class SignedInTwoUsersWithALogStore : public SignedInWithALogStore {
protected:
    void adjustCompany(QJsonObject& fixture) override {
        addConversations(fixture);
        // A second account of another customer (the identity server's other@example.test).
        QJsonObject users = fixture["users"].toObject();
        QJsonObject other = users["user-1"].toObject();
        other["id"] = "user-2";
        other["customerId"] = "customer-2";
        other["email"] = "other@example.test";
        other["firstName"] = "Olive";
        other["lastName"] = "Other";
        users["user-2"] = other;
        fixture["users"] = users;
    }
    // The hourly log files in the support folder, by name.
    QStringList logFiles() const {
        return QDir(support).entryList({"APP_*", "SIP_*"}, QDir::Files, QDir::Name);
    }
    QByteArray read(const QString& name) const {
        QFile file(support + "/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A run of the binary `hoursEast` hours east of UTC; the last run ends first.
    void startInZone(int hoursEast) {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            ASSERT_TRUE(app.waitForFinished(15000));
            out.clear();
            test::UiDriver::restarted(app);
        }
        overrides.insert("TZ", hoursEast == 0 ? QString("UTC0") : QString("ZZZ-%1").arg(hoursEast));
        start();
    }
    // Every attempt of the store that came under `customer`'s folder, as "<file> <status>".
    QStringList attemptsUnder(const QString& customer) {
        QStringList seen;
        for (const auto& value : QJsonDocument::fromJson(storeGet("/__received")).array()) {
            const QJsonObject attempt = value.toObject();
            if (attempt["path"].toString().startsWith("/logs/" + customer + "/"))
                seen << attempt["fileName"].toString() + " " +
                            QString::number(attempt["status"].toInt());
        }
        return seen;
    }
    void signOut() {
        const qsizetype before = out.size();
        ASSERT_TRUE(openThenTap("sideMenuButton", "menuLogOut")) << out.constData();
        ASSERT_TRUE(openThenTap("menuLogOut", "logoutDialogConfirm"));
        ASSERT_TRUE(reportedSince(before, "page /login", 30s)) << out.mid(before).constData();
    }
};

TEST_F(SignedInTwoUsersWithALogStore, EachHourGoesUpUnderItsOwnUserAndKeepsNoTextTheUserWrote) {
    // The first user's hour: logging on at INFO, an SMS sent, the week's logs downloaded.
    startRealtimeSimulator();
    startInZone(0);
    if (HasFatalFailure())
        return;
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("page /vuruzev", 30s)) << out.constData();
    ASSERT_TRUE(waitForEvent("backup credentials saved", 30s)) << out.right(3000).constData();
    ASSERT_TRUE(feedsLive()) << out.right(3000).constData();
    switchLoggingOn("INFO");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("cAppBarBack"));
    ASSERT_TRUE(waitForEvent("page /vuruzev", 10s));
    // The menu the page was opened from is still open over the shell.
    ASSERT_TRUE(tap("sideMenuOutside"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return tap("tab_MESSAGES", 2s) && shows("threadRow_ch-bo", {}, 3s); }, 30s))
        << out.right(3000).constData();
    ASSERT_TRUE(tap("threadRow_ch-bo", 20s)) << out.right(3000).constData();
    ASSERT_TRUE(tap("messageBubble_bo-1", 20s)) << "the conversation's messages never showed";
    ASSERT_TRUE(ui(QString("type messagesInput ") + kSmsText, "typed messagesInput"));
    ASSERT_TRUE(tap("messagesSend"));
    const auto sentSms = sent("sendChannelMessage");
    ASSERT_EQ(sentSms.size(), 1u);
    ASSERT_EQ(sentSms[0]["variables"].toObject()["input"].toObject()["text"].toString(), kSmsText);
    // The operation is logged (logging is on), its text is not.
    QByteArray appLog;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            appLog.clear();
            for (const QString& name : logFiles())
                if (name.startsWith("APP_"))
                    appLog += read(name);
            return appLog.contains("sendChannelMessage");
        },
        15s))
        << "logging at INFO wrote no line of the sent message";
    EXPECT_TRUE(appLog.contains("<text:")) << "the text is masked by its length";
    ASSERT_TRUE(tap("messagesBack"));
    ASSERT_TRUE(tap("tab_KEYPAD"));
    ASSERT_TRUE(openThenTap("sideMenuButton", "settingsRow_developer")) << out.constData();
    ASSERT_TRUE(tap("downloadLogsButton"));
    const QString zip = home.path() + "/Downloads/logs_7_days.zip";
    ASSERT_TRUE(
        test::waitUntil([&] { return QFile::exists(zip) && QFileInfo(zip).size() > 0; }, 30s))
        << out.constData();
    QProcess unzip;
    unzip.start("python3", {"-c",
                            "import sys, zipfile\n"
                            "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                            "    for n in z.namelist(): sys.stdout.buffer.write(z.read(n))\n",
                            zip});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    const QByteArray zipped = unzip.readAllStandardOutput();
    EXPECT_TRUE(zipped.contains("sendChannelMessage")) << "the zip holds the hour's log";
    EXPECT_FALSE(zipped.contains(kSmsText)) << "the SMS's text is in the week's zip";
    const QStringList firstHour = logFiles();
    ASSERT_FALSE(firstHour.isEmpty());

    // An hour later the first user is back (signed in by itself): their hour goes up under
    // their customer, without the text. Then they sign out and the other user signs in.
    startInZone(1);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("page /vuruzev", 60s)) << out.constData();
    for (const QString& name : firstHour)
        EXPECT_TRUE(test::waitUntil(
            [&] { return attemptsUnder("customer-1").contains(name + " 200"); }, 60s))
            << name.toStdString() << " did not go up under its user: " << out.constData();
    for (const QString& name : firstHour) {
        const QByteArray stored = storeGet("/files/" + name);
        EXPECT_FALSE(stored.isEmpty()) << name.toStdString();
        EXPECT_FALSE(stored.contains(kSmsText))
            << "the SMS's text went up in " << name.toStdString();
    }
    signOut();
    if (HasFatalFailure())
        return;
    QByteArray other;
    ASSERT_TRUE(test::signInAs("other@example.test", app, other, test::e2ePort(port::kDevTools)))
        << other.constData();
    out += other;
    ASSERT_TRUE(waitForEvent("page /vuruzev", 60s)) << out.constData();
    QStringList secondHour;
    for (const QString& name : logFiles())
        if (!firstHour.contains(name))
            secondHour << name;
    ASSERT_FALSE(secondHour.isEmpty());

    // Another hour on, the other user's next upload: the hour the first user began (its
    // sign-out is in it) goes up under nobody, and nothing of the first user's under customer-2.
    startInZone(2);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("page /vuruzev", 60s)) << out.constData();
    for (const QString& name : secondHour) {
        const QByteArray line =
            name.left(3).toUtf8() +
            " file written while another user was signed in, not uploaded: " + name.toUtf8();
        // log is the behaviour: support reads why another user's file stayed
        EXPECT_TRUE(waitFor(line.constData(), 60s)) << out.right(4000).constData();
    }
    EXPECT_TRUE(read(secondHour.filter("APP_").value(0)).contains("STATE CHANGED → /logout"))
        << "the shared hour holds the first user's sign-out";
    const QStringList underOther = attemptsUnder("customer-2");
    for (const QString& name : firstHour + secondHour)
        EXPECT_FALSE(underOther.filter(name).size())
            << name.toStdString() << " went up under the other user's customer";
    for (const QString& attempt : underOther)
        EXPECT_FALSE(storeGet("/files/" + attempt.section(' ', 0, 0)).contains(kSmsText));

    // Every log file is its owner's only.
    for (const QString& name : logFiles())
        EXPECT_EQ(QFile::permissions(support + "/" + name) &
                      (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                       QFileDevice::WriteOther),
                  QFileDevice::Permissions{})
            << name.toStdString();
}

}  // namespace
}  // namespace vennari
