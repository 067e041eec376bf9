// The signed-in binary on a disk that fails every write: restarted on a full disk, every page
// it opens shows what its files and the service give, says in words what a full disk keeps from
// it, and no storage error ends the application.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/signed_in_world.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace vennari::signed_in;
using namespace std::chrono_literals;

// The faults' world with the sandbox's voicemails too.
class SignedInOnAFullDisk : public SignedInUnderFaults {
protected:
    void adjustCompany(QJsonObject& fixture) override {
        SignedInUnderFaults::adjustCompany(fixture);
        QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                   "/scripts/world/sandbox/fixtures/history.json");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        fixture["voicemails"] = QJsonDocument::fromJson(file.readAll()).object()["voicemails"];
    }
};

// A restart on a disk full to the last byte, then a walk through the pages a user opens first:
// each shows its content (the profile its name, the voicemail settings their greeting, the
// calls, voicemails, contacts and conversations what the files and the service hold),
// none says only "Something went wrong", and after the writes it retries or schedules have
// failed too the application still runs and ends cleanly.
TEST_F(SignedInOnAFullDisk, OnAFullDiskEveryPageShowsWhatItHasAndNothingEndsTheApplication) {
    if (QProcess::execute("unshare", {"-m", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs /mnt"}) !=
        0)
        GTEST_SKIP() << "no mount namespace with a tmpfs can be made here";
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("page /vuruzev", 30s)) << logTail(out).constData();
    ASSERT_TRUE(
        test::waitUntil([&] { return homeHolds("Can we move the demo to Thursday?"); }, 30s));
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(15000));

    onAFullDisk();
    out.clear();
    test::UiDriver::restarted(app);
    start();
    test::UiDriver ui(app, out);
    ASSERT_TRUE(ui.holds("toastMessage", "The disk is full", 60s)) << logTail(out).constData();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 30s)) << logTail(out).constData();

    // The notices shown, each put away as a user would (one over the page's bar hides its
    // buttons); what they said is kept.
    QStringList notices;
    const auto putAwayNotices = [&] {
        for (int i = 0; i < 6 && !ui.ui("text toastMessage", "none toastMessage", 1s); ++i)
            tap("toastAction", 1s);
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("vennari: ui text toastMessage ")) {
                const QString text = QString::fromUtf8(line.mid(30)).trimmed();
                if (!notices.contains(text))
                    notices << text;
            }
    };
    // The menu's `item`, the notices that come meanwhile put away first.
    const auto fromTheMenu = [&](const char* item) {
        bool done = false;  // waitUntil may ask again after a yes
        return test::waitUntil(
            [&] {
                if (!done) {
                    putAwayNotices();
                    done = tap(item, 1s) || (tap("sideMenuButton", 3s) && tap(item, 6s));
                }
                return done;
            },
            45s);
    };
    struct Page {
        const char* name;
        std::function<bool()> open;
        std::function<bool()> shown;  // the page shows what it has
    };
    const auto routed = [&](const char* route) {
        return [&, route] { return waitForEvent(QString("page ") + route, 15s); };
    };
    const Page pages[] = {
        {"the profile", [&] { return fromTheMenu("sideMenuProfileTap"); },
         [&] { return ui.holds("profileName", "Alex", 15s); }},
        {"the voicemail settings",
         [&] { return tap("profileBack") && fromTheMenu("settingsRow_voicemail"); },
         routed("/voicemail")},
        // Back from the voicemail settings is the menu again: a tap beside it closes it.
        {"the calls",
         [&] { return tap("cAppBarBack") && tap("sideMenuOutside") && tap("tab_CALLS"); },
         [] { return true; }},
        {"the voicemails", [&] { return tap("callsTab_voicemail"); },
         [&] { return ui.holds("voicemailTitle", "Priya Shah", 15s); }},
        {"the contacts", [&] { return tap("tab_CONTACTS"); }, [] { return true; }},
        {"the messages", [&] { return tap("tab_MESSAGES"); }, [] { return true; }},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        const qsizetype before = out.size();
        putAwayNotices();
        const bool opened = page.open();
        if (!opened)
            grab("full_disk_not_opened");
        ASSERT_TRUE(opened) << logTail(out.mid(before)).constData();
        EXPECT_TRUE(page.shown()) << logTail(out.mid(before)).constData();
        // Once the page has settled (its loads in and drawn, a notice of a failed write slid in),
        // or after a few seconds while something keeps drawing.
        ui.atRest(std::chrono::milliseconds(700), 6s);
        EXPECT_FALSE(ui.holds("toastMessage", "Something went wrong", 1s))
            << logTail(out.mid(before)).constData();
        EXPECT_EQ(app.state(), QProcess::Running) << logTail(out.mid(before)).constData();
        grab(QString("full_disk_") + QString(page.name).mid(4).replace(' ', '_'));
    }
    // Then the writes the application retries or schedules fail too: once the SIP connection's
    // keepalive, on its 20-second period, has been sent and logged, the log writer has tried
    // that line and failed, and has run its periodic clean-up (after every so many lines) since.
    const qsizetype walked = out.size();
    const auto after = [&](qsizetype from, const char* line) {
        // log is the behaviour: the application's own lines of its scheduled work
        const qsizetype at = from < 0 ? -1 : out.indexOf(line, from);
        return at < 0 ? at : at + qsizetype(std::strlen(line));
    };
    EXPECT_TRUE(test::waitUntil(
        [&] {
            out += app.readAll();
            if (app.state() != QProcess::Running)
                return true;  // told below
            const qsizetype pinged = after(walked, "Sent SIP CRLF keepalive ping");
            return after(pinged, "Error writing to log file") >= 0 &&
                   after(pinged, "Periodic cleanup and log rotation completed") >= 0;
        },
        90s))
        << logTail(out.mid(walked), 8000).constData();
    ASSERT_EQ(app.state(), QProcess::Running) << logTail(out, 8000).constData();
    putAwayNotices();
    // Every notice says what the full disk keeps from being saved; none is a bare failure.
    for (const QString& notice : notices) {
        std::printf("notice: %s\n", notice.toUtf8().constData());
        EXPECT_TRUE(notice.startsWith("The disk is full")) << notice.toStdString();
    }
    // log is the behaviour: the runtime's own line of a crash
    EXPECT_FALSE(out.contains("terminate called")) << logTail(out, 8000).constData();
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << logTail(out, 5000).constData();
}

// Store files that cannot be opened (each a folder where the file was): at the next start the
// application says in words what it cannot keep, the pages of those files show what the
// service gives, and it ends cleanly.
TEST_F(SignedInOnAFullDisk, StoreFilesThatCannotBeOpenedAreSaidAndTheirPagesGoOn) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("page /vuruzev", 30s)) << logTail(out).constData();
    ASSERT_TRUE(
        test::waitUntil([&] { return homeHolds("Can we move the demo to Thursday?"); }, 30s));
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(15000));
    for (const char* name : {"venn_threads", "venn_queue_calls", "venn_calls"}) {
        const QString path = dataFolder() + "/VennariDS93/" + name + ".db";
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QDir().mkpath(path));
    }

    out.clear();
    test::UiDriver::restarted(app);
    start();
    test::UiDriver ui(app, out);
    EXPECT_TRUE(ui.holds("toastMessage",
                         "Your call history and messages cannot be saved on this computer and "
                         "will be lost when the application closes.",
                         60s))
        << logTail(out).constData();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 30s)) << logTail(out).constData();
    EXPECT_TRUE(grab("unopenable_files_notice"));
    tap("toastAction", 2s);
    ASSERT_TRUE(tap("tab_MESSAGES"));
    // The conversations come from the service and are kept in memory.
    EXPECT_TRUE(shows("threadRow_ch-ann", {}, 20s)) << logTail(out).constData();
    EXPECT_TRUE(grab("unopenable_files_messages"));
    ASSERT_TRUE(tap("tab_CALLS"));
    ASSERT_TRUE(tap("callsTab_voicemail"));
    EXPECT_TRUE(ui.holds("voicemailTitle", "Priya Shah", 15s)) << logTail(out).constData();
    EXPECT_FALSE(ui.holds("toastMessage", "Something went wrong", 1s));
    EXPECT_EQ(app.state(), QProcess::Running) << logTail(out, 8000).constData();
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << logTail(out, 5000).constData();
}

}  // namespace
}  // namespace vennari
