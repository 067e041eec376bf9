// The log viewers: the text work (chunks, each viewer's formatting and filter, search, the date
// label) and the window's page over a real file that grows, searched, filtered, reloaded and
// saved, with the app viewer's level. One screenshot per state (tests/screenshots/log_viewer_*).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/features/logging/presentation/log_viewer_face.h"
#include "app/features/logging/presentation/log_viewer_text.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

// Checks the text functions in logview on their own first, then the viewer page over real files in
// a temporary folder. For the page tests the fixture writes a log, generates a small QML file that
// opens LogViewerPage on it, and hands back the page's LogViewerFace. The face reads the file from
// time to time, so a test changes the file and polls until the face has caught up. Several
// expectations call cutIntoChunks and formatText themselves, which ties the page to the functions
// tested above it. The Downloads folder is a process-wide override that TearDown lifts after the
// page is gone.
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Logging();

namespace vennari {
namespace {

using namespace std::chrono_literals;
using logview::Kind;

// Exactly 30 characters long, counting the leading space and the two after the comma. The
// formatting test relies on that width when it pads the continuation lines.
const QString kStamp = QStringLiteral(" 2025-03-07 14:05:09.123456,  ");

// A SIP log as the logger writes it: a sent REGISTER, its 401 answer, and a sent INVITE.
QString sipLog() {
    // Gives eleven lines in three records, each closed by a line of dashes and each line stamped.
    // The word REGISTER occurs three times: in the request line and in two CSeq lines, one of them
    // in the 401 answer. The search tests count on these three.
    QStringList lines;
    auto block = [&](const QStringList& record) {
        for (const auto& line : record)
            lines << kStamp + line;
    };
    block({"→ REGISTER sip:example.com SIP/2.0", "Via: SIP/2.0/WSS df7jal23ls0d.invalid;branch=z9",
           "Authorization: Digest username=\"1001\", response=\"6629fae49393a053\"",
           "CSeq: 2 REGISTER", "-----"});
    block({"← SIP/2.0 401 Unauthorized", "CSeq: 1 REGISTER", "-----"});
    block({"→ INVITE sip:1002@example.com SIP/2.0", "CSeq: 3 INVITE", "-----"});
    return lines.join('\n') + '\n';
}

// Three lines, each with a tag of its own after the stamp, so filtering by one tag leaves one
// line.
QString appLog() {
    return QStringLiteral(
        " 2025-03-07 14:05:09.000001, CallManager: placing a call\n"
        " 2025-03-07 14:05:09.000002, CallBloc: ringing\n"
        " 2025-03-07 14:05:10.000003, RegistrationManager: registered\n");
}

TEST(LogViewerText, ChunksHoldWholeLinesUpToTheLimit) {
    struct Case {
        const char* name;
        QString text;
        std::vector<qsizetype> sizes;
    };
    // Joined, the 1200 lines of 99 characters make 119,999 characters, as the last one has no line
    // break.
    QStringList hundreds;
    for (int i = 0; i < 1200; ++i)
        hundreds << QString(99, QChar(u'a' + i % 26));
    const QString longLine(70000, 'x');
    // 500 lines with the breaks between them make 500 × 99 + 499 = 49,999 characters, and one more
    // line would add 100. The last 200 lines give 19,999. The break between two chunks belongs to
    // neither size. A line of 70,000 is not split but gets a chunk to itself, and empty text still
    // gives one empty chunk. "first\nsecond" is 5 + 1 + 6 = 12.
    const std::vector<Case> cases = {
        {"empty", "", {0}},
        {"120,000 in lines of 100", hundreds.join('\n'), {49999, 49999, 19999}},
        {"one long line alone", "ab\n" + longLine + "\ncd", {2, 70000, 2}},
        {"leading blank lines dropped", "\n\n\nfirst\nsecond", {12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chunks = logview::cutIntoChunks(c.text);
        std::vector<qsizetype> sizes;
        for (const auto& chunk : chunks)
            sizes.push_back(chunk.size());
        EXPECT_EQ(sizes, c.sizes);
    }
    const auto chunks = logview::cutIntoChunks(hundreds.join('\n'));
    // A start counts the line break dropped between chunks: 0 + 49,999 + 1 = 50,000.
    EXPECT_EQ(logview::chunkStarts(chunks), (std::vector<qsizetype>{0, 50000, 100000}));
    // Offset 49,999 is that line break itself, which counts as part of the chunk before it.
    EXPECT_EQ(logview::chunkOf(chunks, 49999), 0);
    EXPECT_EQ(logview::chunkOf(chunks, 50001), 1);
}

TEST(LogViewerText, SearchFindsPlainNonOverlappingMatches) {
    // The search goes on behind a match, not one character further: in "aaaa" the hit at 0 is
    // followed by the one at 2, and the overlapping one at 1 is left out.
    EXPECT_EQ(logview::findMatches("abab ab", "ab", false), (std::vector<qsizetype>{0, 2, 5}));
    EXPECT_EQ(logview::findMatches("aaaa", "aa", false), (std::vector<qsizetype>{0, 2}));
    EXPECT_EQ(logview::findMatches("an INVITE", "invite", false), std::vector<qsizetype>{3});
    EXPECT_TRUE(logview::findMatches("an INVITE", "invite", true).empty());
    // The query is taken literally; as a pattern, ".*" would have matched here.
    EXPECT_TRUE(logview::findMatches("a.b", ".*", false).empty());
}

TEST(LogViewerText, TheDateLabelReadsTheFileName) {
    // The folder and the prefix do not appear in the label, and hour 14 becomes 2 PM.
    EXPECT_EQ(logview::logFileDateLabel("/x/SIP_2025_03_07_14"),
              QStringLiteral("Friday, March 7, 2025  ·  2 PM"));
    EXPECT_EQ(logview::logFileDateLabel("APP_2025_03_07"), "Friday, March 7, 2025");
    // Midnight is 12 AM, not 0 AM. A name without an hour, as in the case before, gets the date
    // alone.
    EXPECT_EQ(logview::logFileDateLabel("APP_2025_03_07_00"),
              QStringLiteral("Friday, March 7, 2025  ·  12 AM"));
    // With no date to read, the bare file name serves as the label.
    EXPECT_EQ(logview::logFileDateLabel("/x/notes.txt"), "notes.txt");
}

TEST(LogViewerText, EachViewerFormatsItsLines) {
    // As wide as kStamp, so the lines of a message stand under its first line.
    const QString pad(30, ' ');
    struct Case {
        Kind kind;
        QString line, shown;
    };
    // A SIP line that opens a message keeps its stamp; other lines get the padding in its place.
    // The cut is made at the first comma, so "z9, more" keeps its own comma, while a line without
    // one is kept whole behind the padding. An app line that begins with a space gains one more,
    // and one that begins with the date has its stamp put in front again.
    const std::vector<Case> cases = {
        {Kind::sip, kStamp + "→ REGISTER sip:a SIP/2.0", kStamp + "→ REGISTER sip:a SIP/2.0"},
        {Kind::sip, kStamp + "Via: SIP/2.0/WSS h;branch=z9, more",
         pad + "Via: SIP/2.0/WSS h;branch=z9, more"},
        {Kind::sip, kStamp + "-----", pad + "-----"},
        {Kind::sip, "no stamp, but a comma", pad + "but a comma"},
        {Kind::sip, "no stamp at all", pad + "no stamp at all"},
        {Kind::app, " 2025-03-07 14:05:09.5, CallManager: x",
         "  2025-03-07 14:05:09.5, CallManager: x"},
        {Kind::app, "2025-03-07 14:05:09.5, y", "2025-03-07 14:05:09.5 2025-03-07 14:05:09.5, y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logview::formatText(c.kind, c.line), c.shown) << c.line.toStdString();
}

TEST(LogViewerText, FiltersKeepWholeSipBlocksOrTaggedAppLines) {
    // The 401 answer names REGISTER in its CSeq line and is dropped all the same, so a mention
    // further down in a record does not keep it.
    const QString sip = logview::filterText(Kind::sip, sipLog(), {"REGISTER"});
    EXPECT_TRUE(sip.contains("→ REGISTER sip:example.com"));
    EXPECT_TRUE(sip.contains("CSeq: 2 REGISTER"));
    EXPECT_FALSE(sip.contains("401 Unauthorized"));
    EXPECT_FALSE(sip.contains("CSeq: 1 REGISTER"));  // the reply block goes whole
    EXPECT_FALSE(sip.contains("INVITE"));
    // One matching tag is enough: there is no REFER in this log, yet the INVITE record stays.
    const QString both = logview::filterText(Kind::sip, sipLog(), {"INVITE", "REFER"});
    EXPECT_TRUE(both.contains("CSeq: 3 INVITE"));
    EXPECT_FALSE(both.contains("REGISTER sip:"));
    // App lines are judged singly, and the result has no line break at its end.
    EXPECT_EQ(logview::filterText(Kind::app, appLog(), {"CallManager"}),
              " 2025-03-07 14:05:09.000001, CallManager: placing a call");
    // Without tags the text comes back unchanged, its last line break included.
    EXPECT_EQ(logview::filterText(Kind::app, appLog(), {}), appLog());
}

struct LogViewerPageTest : ::testing::Test {
    QTemporaryDir folder;
    // Built from folder, which therefore has to be declared before it.
    QString downloads = folder.filePath("Downloads");
    std::unique_ptr<test::QuickHarness> harness;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;

    static void SetUpTestSuite() {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Logging();
    }
    void SetUp() override {
        QDir().mkpath(downloads);
        // Hands over an address, not a copy, so the string has to live as long as the override is
        // in force.
        LogViewerFace::setDownloadsFolderForTesting(&downloads);
    }
    // The testers go before the page whose models they watch, and the page goes before the
    // override it saves through.
    void TearDown() override {
        testers.clear();
        harness.reset();
        LogViewerFace::setDownloadsFolderForTesting(nullptr);
    }
    // The file is closed when the function returns, so the text has been flushed by the time a
    // test waits for it. Without append, the old content is replaced.
    QString write(const QString& name, const QString& text, bool append = false) {
        QFile file(folder.filePath(name));
        file.open(append ? QIODevice::Append : QIODevice::WriteOnly);
        file.write(text.toUtf8());
        return file.fileName();
    }
    // The values are pasted into quoted QML strings as they are, so they must hold no quotes,
    // backslashes or line breaks. Callers therefore put log text into the file and pass at most a
    // short start text. The result is null when the page does not load.
    LogViewerFace* open(const char* kind, const QString& path, const QString& initial,
                        const QString& level = {}) {
        const QString page = folder.filePath(QStringLiteral("viewer_%1.qml").arg(kind));
        QFile qml(page);
        qml.open(QIODevice::WriteOnly);
        // The four values go in through a single arg() call, which fills the places in one pass,
        // so a percent sign in a path is not taken for another place.
        qml.write(QStringLiteral("import QtQuick\nimport Vennari.Logging\nLogViewerPage { kind: "
                                 "\"%1\"; filePath: \"%2\"; initialContent: \"%3\"; logLevel: "
                                 "\"%4\"; windowId: 7 }\n")
                      .arg(kind, path, initial, level)
                      .toUtf8());
        // Flushes the page to disk before the engine loads it by its file address.
        qml.close();
        harness = std::make_unique<test::QuickHarness>();
        if (!harness->load(QUrl::fromLocalFile(page), {800, 600}))
            return nullptr;
        auto* face = harness->root()->findChild<LogViewerFace*>();
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            face->activeTags(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            face->quickTags(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        return face;
    }
    // The SIP viewer on sipLog(), once it has read the file (null when the page did not load).
    LogViewerFace* openOnSipLog(QString* path = nullptr) {
        const QString file = write("SIP_2025_03_07_14", sipLog());
        if (path)
            *path = file;
        auto* face = open("sip", file, "");
        // Waits for the first read, so a test does not act on the start text. Null also stands for
        // a file that was not read within three seconds.
        if (face && !test::waitUntil([&] { return face->fileText() == sipLog(); }, 3s))
            return nullptr;
        return face;
    }
    void shot(const char* name) {
        test::drainLoop();
        EXPECT_TRUE(harness->framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness->screenshot(name)));
    }
};

TEST_F(LogViewerPageTest, TheSipViewerFollowsItsFileSearchesAndFiltersByMethod) {
    const QString path = write("SIP_2025_03_07_14", sipLog());
    // The start text differs from the file on purpose, so the wait below cannot be met before the
    // file has been read.
    auto* face = open("sip", path, "initial text");
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->title(), "SIP LOG");
    // A SIP log has no level: the label is empty and the tone is the neutral one.
    EXPECT_EQ(face->levelLabel(), "");
    EXPECT_EQ(face->levelTone(), LogViewerFace::ToneNone);
    // The first read replaces the start text; an appended block shows on a later read.
    ASSERT_TRUE(test::waitUntil([&] { return face->fileText() == sipLog(); }, 3s));
    write("SIP_2025_03_07_14", kStamp + "→ REFER sip:1003@example.com SIP/2.0\n", true);
    ASSERT_TRUE(test::waitUntil([&] { return face->shownText().contains("REFER sip:1003"); }, 3s));
    // The appended record joins what was read before, so the text is neither doubled nor cut
    // short.
    EXPECT_EQ(face->fileText(), sipLog() + kStamp + "→ REFER sip:1003@example.com SIP/2.0\n");
    shot("log_viewer_sip_following");

    // The search button opens the bar, which takes what is typed at once.
    ASSERT_TRUE(harness->click("searchLogButton"));
    // The keys go to the window, not to a named field, so they arrive in the search field only if
    // opening the bar gave it the focus.
    for (const char c : std::string("register"))
        QTest::keyClick(&harness->view(), c);
    ASSERT_TRUE(test::waitUntil([&] { return face->matchCount() == 3; }));
    EXPECT_TRUE(face->highlighted());
    // The counter starts at 1 and goes round: back from 1/3 leads to 3/3, and forward from there
    // to 1/3 again.
    EXPECT_EQ(face->matchCounter(), "1/3");
    face->previousMatch();
    EXPECT_EQ(face->matchCounter(), "3/3");
    face->nextMatch();
    EXPECT_EQ(face->matchCounter(), "1/3");
    face->nextMatch();
    // Highlights are markup within shownText, so the colour can be looked for in the text itself.
    EXPECT_TRUE(face->shownText().contains("background-color:#ff5722"));
    shot("log_viewer_sip_search");
    // The search button pressed again in search mode clears the matches and highlights; the
    // query stays, and the next search finds them again.
    face->setFilterMode(false);
    EXPECT_EQ(face->matchCount(), 0);
    EXPECT_FALSE(face->highlighted());
    EXPECT_FALSE(face->filterMode());
    // With case respected, the lower-case "register" has no match in this log. The count is
    // already 0 from the clearing, so it is the second toggle, back to 3, that proves the query
    // was kept.
    face->toggleCaseSensitive();
    ASSERT_TRUE(test::waitUntil([&] { return face->matchCount() == 0; }));
    face->toggleCaseSensitive();
    ASSERT_TRUE(test::waitUntil([&] { return face->matchCount() == 3; }))
        << "the query stayed for the next search";
    face->toggleCaseSensitive();
    ASSERT_TRUE(test::waitUntil([&] { return face->matchCount() == 0; }));
    // A query of nothing but blanks counts as no query and highlights nothing.
    face->search("   ");
    EXPECT_FALSE(face->highlighted());

    face->setFilterMode(true);
    face->addTag("REGISTER");
    EXPECT_TRUE(face->currentContent().contains("→ REGISTER"));
    EXPECT_TRUE(face->currentContent().contains("CSeq: 2 REGISTER"));
    EXPECT_FALSE(face->currentContent().contains("← SIP/2.0 401"));
    EXPECT_EQ(face->activeTags()->rowCount(), 1);
    // Blanks around a tag are trimmed before the comparison, so this is the tag already there and
    // the count stays at 1.
    face->addTag(" REGISTER ");  // already active
    EXPECT_EQ(face->activeTags()->rowCount(), 1);
    shot("log_viewer_sip_filtered");

    // With a filter and auto-scroll on, a read that finds the file unchanged redraws nothing
    // and does not jump to the end.
    QSignalSpy changes(face, &LogViewerFace::changed);
    QSignalSpy jumps(face, &LogViewerFace::scrollToEnd);
    // Rewrites the file with the very text it already holds. The two refreshes below then read it
    // again and must find nothing new.
    write("SIP_2025_03_07_14", sipLog() + kStamp + "→ REFER sip:1003@example.com SIP/2.0\n");
    face->refresh();
    face->refresh();
    EXPECT_EQ(changes.count(), 0);
    face->removeTag("REGISTER");
    EXPECT_TRUE(face->currentContent().contains("401 Unauthorized"));
    // The spy has been counting since before the tag was removed, so that redraw must not have
    // jumped to the end either.
    EXPECT_EQ(jumps.count(), 0);
}

TEST_F(LogViewerPageTest, WhatIsAppendedIsCutAsTheWholeFileWouldBe) {
    // Lines of 100 characters: the appends cross chunk boundaries; one append ends mid-line.
    QString text;
    // 700 lines of 100 characters make 70,000, so there are two chunks to begin with: 500 lines
    // and the remaining 200.
    for (int i = 0; i < 700; ++i)
        text += QString(99, QChar(u'a' + i % 26)) + '\n';
    const QString path = write("APP_2025_03_07_15", text);
    auto* face = open("app", path, "");
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return face->fileText() == text; }, 3s));
    // The 400 lines take the text to 110,000 characters and over a second boundary. The next two
    // pieces form one line, so a cut made after the first must not be final. The last 300 lines
    // then follow on a line that was completed late.
    for (const QString& more :
         {QString(QString(99, 'x') + '\n').repeated(400), QString("half a line"),
          QString(" and its end\n"), QString(QString(99, 'y') + '\n').repeated(300)}) {
        text += more;
        write("APP_2025_03_07_15", more, true);
        ASSERT_TRUE(test::waitUntil([&] { return face->fileText() == text; }, 3s));
        // Compared with a fresh cut of the entire text, so the chunks grown read by read must
        // match it at each step.
        EXPECT_EQ(face->chunkCount(), int(logview::cutIntoChunks(text).size()));
        // While the file is being followed, the newest chunk is the one on show.
        EXPECT_EQ(face->currentChunk(), face->chunkCount() - 1);
        EXPECT_EQ(face->shownText(),
                  logview::formatText(Kind::app, logview::cutIntoChunks(text).back()));
    }
}

TEST_F(LogViewerPageTest, TheAppViewerShowsTheLevelFromPushesAndTheLevelFile) {
    const QString path = write("APP_2025_03_07_14", appLog());
    auto* face = open("app", path, "", "WARN");
    ASSERT_NE(face, nullptr);
    // The short name passed to the page is shown written out in full.
    EXPECT_EQ(face->levelLabel(), "WARNING");
    EXPECT_EQ(face->levelTone(), LogViewerFace::ToneWarn);
    ASSERT_TRUE(test::waitUntil([&] { return face->fileText() == appLog(); }, 3s));
    // Two spaces: one is in the log, the other comes from the formatting.
    EXPECT_TRUE(face->shownText().startsWith("  2025-03-07 14:05:09.000001, CallManager"));
    shot("log_viewer_app_following");

    EXPECT_EQ(face->levelPushed("log_level_changed", "INFO"), "ok");
    EXPECT_EQ(face->levelLabel(), "INFO");
    EXPECT_EQ(face->levelTone(), LogViewerFace::ToneInfo);
    // An empty level is acknowledged but changes nothing, so INFO stays. A method that is not
    // known gets a different answer.
    EXPECT_EQ(face->levelPushed("log_level_changed", ""), "ok");
    EXPECT_EQ(face->levelLabel(), "INFO");
    EXPECT_EQ(face->levelPushed("something_else", "ERROR"), "not implemented");
    // Lies in the same folder as the log and is picked up without a push. The line break at its
    // end must not become part of the label.
    write("current_log_level.txt", "ERROR\n");
    ASSERT_TRUE(test::waitUntil([&] { return face->levelLabel() == "ERROR"; }, 3s));
    EXPECT_EQ(face->levelTone(), LogViewerFace::ToneError);

    face->toggleSearch();
    face->setFilterMode(true);
    face->addTag("CallManager");
    // Has a single leading space: currentContent holds the filtered text before the formatting
    // that shownText gets.
    EXPECT_EQ(face->currentContent(), " 2025-03-07 14:05:09.000001, CallManager: placing a call");
    shot("log_viewer_app_filtered");
}

TEST_F(LogViewerPageTest, ReloadAndSaveSayHowTheyWentAndTheCopyHasNoSecrets) {
    QString path;
    auto* face = openOnSipLog(&path);
    ASSERT_NE(face, nullptr);
    // Reload from the body's right-click menu.
    ASSERT_TRUE(test::waitUntil([&] {
        // The click is repeated until the menu shows, since a fresh window may miss the first one.
        QTest::mouseClick(&harness->view(), Qt::RightButton, {}, QPoint(400, 300));
        return harness->find("logBodyMenu")->isVisible();
    }));
    shot("log_viewer_menu");
    ASSERT_TRUE(test::waitUntil([&] {
        harness->click("logMenuReload");
        return face->message() == "Log content reloaded";
    }));
    EXPECT_FALSE(harness->find("logBodyMenu")->isVisible());
    // A left click beside an open menu puts it away without choosing.
    ASSERT_TRUE(test::waitUntil([&] {
        QTest::mouseClick(&harness->view(), Qt::RightButton, {}, QPoint(400, 300));
        return harness->find("logBodyMenu")->isVisible();
    }));
    ASSERT_TRUE(test::waitUntil([&] {
        QTest::mouseClick(&harness->view(), Qt::LeftButton, {}, QPoint(100, 500));
        return !harness->find("logBodyMenu")->isVisible();
    }));
    face->download();
    // Stops the test here on failure, because the file name is cut out of this message next.
    ASSERT_TRUE(face->message().startsWith("Log saved to: sip_log_"))
        << face->message().toStdString();
    const QString name = face->message().mid(QStringLiteral("Log saved to: ").size());
    // The saved name ends in that of the followed log plus .txt, so a copy can be traced to its
    // source.
    EXPECT_TRUE(name.endsWith("_SIP_2025_03_07_14.txt"));
    QFile saved(QDir(downloads).filePath(name));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    // The log on disk has the digest response in clear; in the saved copy the credentials are
    // replaced by stars. The second check makes sure the value has not survived elsewhere in the
    // text.
    EXPECT_TRUE(text.contains("Authorization: Digest ***"));
    EXPECT_FALSE(text.contains("6629fae49393a053"));

    // A Downloads folder that does not exist yet is made.
    const QString fresh = folder.filePath("home/Downloads");
    LogViewerFace::setDownloadsFolderForTesting(&fresh);
    face->download();
    EXPECT_TRUE(face->message().startsWith("Log saved to: sip_log_"))
        << face->message().toStdString();
    // Exactly one file: the earlier save went to the first folder.
    EXPECT_EQ(QDir(fresh).entryList(QDir::Files).size(), 1);

    // The address of an empty string stands for "no folder found", whereas a null pointer, as in
    // TearDown, ends the override.
    const QString none;
    LogViewerFace::setDownloadsFolderForTesting(&none);
    face->download();
    EXPECT_EQ(face->message(),
              "Error saving log: Exception: Couldn't determine downloads directory");
    EXPECT_TRUE(face->messageIsError());

    // A file that is gone keeps what is shown and says nothing.
    QFile::remove(path);
    face->copy({});
    face->reload();
    EXPECT_TRUE(face->fileText().contains("REGISTER"));
}

TEST_F(LogViewerPageTest, EachModeOfTheBarKeepsItsOwnTextAndATagNotAddedStaysTyped) {
    auto* face = openOnSipLog();
    ASSERT_NE(face, nullptr);
    auto type = [&](const std::string& text) {
        for (const char c : text)
            QTest::keyClick(&harness->view(), c);
    };
    // A missing field yields a marker text, so it cannot be mistaken for a field that is there and
    // empty.
    auto fieldText = [&](const char* name) {
        auto* field = harness->find(name);
        return field ? field->property("text").toString() : QStringLiteral("<no field>");
    };
    ASSERT_TRUE(harness->click("searchLogButton"));
    type("register");
    ASSERT_TRUE(test::waitUntil([&] { return face->matchCount() == 3; }));

    // The filter field starts empty: the search text is not offered as a tag.
    ASSERT_TRUE(harness->click("filterModeButton"));
    EXPECT_EQ(fieldText("logFilterField"), "");
    type("INVITE");
    // Return turns the typed text into a tag, and the field is emptied because the tag was
    // accepted.
    QTest::keyClick(&harness->view(), Qt::Key_Return);
    EXPECT_EQ(face->activeTags()->rowCount(), 1);
    EXPECT_EQ(fieldText("logFilterField"), "");
    EXPECT_TRUE(face->currentContent().contains("→ INVITE"));
    EXPECT_FALSE(face->currentContent().contains("REGISTER sip:"));
    // An active tag again is not added, and the field keeps what was typed.
    type("INVITE");
    QTest::keyClick(&harness->view(), Qt::Key_Return);
    EXPECT_EQ(face->activeTags()->rowCount(), 1);
    EXPECT_EQ(fieldText("logFilterField"), "INVITE");

    // Back in search mode the search field holds its own text again.
    ASSERT_TRUE(harness->click("searchModeButton"));
    EXPECT_EQ(fieldText("logSearchField"), "register");
    // Going back to search mode also drops the active tag, so the whole log can be searched again.
    EXPECT_EQ(face->activeTags()->rowCount(), 0);
}

TEST_F(LogViewerPageTest, AMatchStaysInViewWhileTheHighlightedChunkIsDrawnAgain) {
    // Lines of 100 characters; a match on line 300 (chunk 0) and on line 900 (line 400 of
    // chunk 1).
    QString text;
    for (int i = 0; i < 1200; ++i)
        text += (i == 300 || i == 900 ? QString("NEEDLE") + QString(93, 'q')
                                      : QString(99, QChar(u'a' + i % 26))) +
                '\n';
    const QString path = write("APP_2025_03_07_14", text);
    auto* face = open("app", path, "");
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return face->fileText() == text; }, 3s));
    auto* body = harness->find("logBody");
    ASSERT_NE(body, nullptr);
    auto at = [&] { return body->property("contentY").toDouble(); };
    // Where the view puts a line of the shown chunk: in the middle, within the content.
    auto placeOf = [&](int line) {
        const double height = body->height();
        const double most = body->property("contentHeight").toDouble() - height;
        return std::clamp(line * 16 - height / 2 + 16, 0.0, most);
    };
    face->toggleSearch();
    face->search("needle");
    ASSERT_TRUE(test::waitUntil([&] { return face->matchCounter() == "1/2"; }, 2s));
    // The viewer opened on the last chunk, so the first match has drawn it back to an older one.
    EXPECT_EQ(face->currentChunk(), 0);
    // The position settles after the new chunk has been laid out, hence the wait; less than one
    // pixel of difference is allowed for rounding.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(at() - placeOf(300)) < 1; }, 2s))
        << "at " << at() << ", the match's line at " << placeOf(300);
    face->nextMatch();
    // The chunk changes along with the match, while the scroll position is waited for below.
    EXPECT_EQ(face->currentChunk(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(at() - placeOf(400)) < 1; }, 2s))
        << "at " << at() << ", the match's line at " << placeOf(400);
    // A message that comes and goes draws the page again; the match stays where it was.
    const double place = at();
    face->copy("NEEDLE");
    // The message clears by itself, which causes the second redraw. The position is then compared
    // exactly, as nothing should have moved the view.
    ASSERT_TRUE(test::waitUntil([&] { return face->message().isEmpty(); }, 3s));
    test::drainLoop();
    EXPECT_EQ(at(), place);
    shot("log_viewer_app_match_in_an_older_chunk");
}

TEST_F(LogViewerPageTest, ACopyOfHighlightedLinesKeepsTheirLineBreaks) {
    auto* face = openOnSipLog();
    ASSERT_NE(face, nullptr);
    auto* text = harness->find("logText");
    ASSERT_NE(text, nullptr);
    // Empties the clipboard first, so text left from the copy before cannot pass for a new one.
    // The selection is made anew on each call, because drawing the text again may have dropped it.
    auto copyAll = [&] {
        QGuiApplication::clipboard()->clear();
        QMetaObject::invokeMethod(text, "selectAll");
        EXPECT_TRUE(harness->click("copyLogButton"));
        EXPECT_EQ(face->message(), "Text copied to clipboard");
        return QGuiApplication::clipboard()->text();
    };
    const QString plain = copyAll();
    // Formatting changes the start of the lines but not their number: eleven line breaks in the
    // log, eleven in the copy.
    EXPECT_EQ(plain.count('\n'), sipLog().count('\n'));
    // The highlighted chunk is drawn as rich text, whose selection separates its lines with
    // other characters; the copy has the same lines as without highlights.
    face->toggleSearch();
    face->search("register");
    ASSERT_TRUE(test::waitUntil([&] { return face->matchCount() == 3 && face->highlighted(); }));
    // Lets the rich text reach the item before it is selected; otherwise the second copy might
    // still be made from the plain text.
    test::drainLoop();
    EXPECT_EQ(copyAll(), plain);
}

}  // namespace
}  // namespace vennari
