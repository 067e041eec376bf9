// The exports' save routine with a stand-in for the save dialog, snack bar and clipboard, over
// real folders: what is written where, and that a name or a path never leads the file out of
// the folder the user chose.
#include "app/features/assistant/data/insights_export_saver.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/features/assistant/data/insights_html_export.h"
#include "tests/app/loggers/log_fixture.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

// Plays the user's side of an export: `answer` is the path picked in the dialog, or empty for a
// cancelled one, and everything shown or copied is recorded for the checks.
class Surface final : public ExportSurface {
public:
    QCoro::Task<std::optional<std::string>> chooseSavePath(std::string title,
                                                           std::string suggestedName,
                                                           std::string extension,
                                                           std::string bytes) override {
        asked.push_back(title + "|" + suggestedName + "|" + extension);
        // Imitates a dialog that writes the file itself before it returns the path. The text
        // differs from the page, so a test can tell who wrote last.
        if (dialogWrites && answer)
            writeFile(*answer, "written by the dialog");
        (void)bytes;
        auto chosen = answer;
        co_return chosen;
    }
    void showMessage(const std::string& text, std::chrono::milliseconds duration) override {
        messages.push_back(text + " (" + std::to_string(duration.count()) + " ms)");
    }
    void copyToClipboard(const std::string& text) override { clipboard = text; }

    // Kept out of the coroutine above because a failed ASSERT leaves by a plain return, which a
    // coroutine body does not allow and which needs a void function.
    static void writeFile(const std::string& path, const std::string& text) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }

    std::optional<std::string> answer;
    bool dialogWrites = false;
    std::vector<std::string> asked;
    std::vector<std::string> messages;
    std::string clipboard;
};

std::string readAll(const QString& path) {
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from one that is empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

class ExportSaverTest : public test::LogFixture {
protected:
    void run(const std::string& cdrCallId, const std::string& prefix) {
        // The surface answers without suspending, and the tests count on the export being finished
        // when this returns; they look at the disk and the messages straight away.
        auto task = exportHtml(cdrCallId, surface, prefix, html, "Call Overview · Ada", at);
        (void)task;
    }
    QStringList filesIn(const QString& path) const {
        // Hidden files are listed too, so a leftover under a dotted name would also show up.
        return QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir root;
    Surface surface;
    const std::string html = "<!doctype html><p>Hi &amp; bye</p>";
    // A fixed time makes the suggested name predictable: its milliseconds, 1700000000123, are the
    // last part before ".html".
    const WallTime at = WallTime(std::chrono::milliseconds(1700000000123));
};

TEST_F(ExportSaverTest, TheChosenFileGetsThePageAndTheUserIsTold) {
    const auto chosen = root.filePath("overview.html").toStdString();
    surface.answer = chosen;
    run("cdr-1", "call-overview");
    EXPECT_EQ(surface.asked,
              std::vector<std::string>{
                  "Call Overview · Ada|call-overview-cdr-1-1700000000123.html|html"});
    EXPECT_EQ(readAll(QString::fromStdString(chosen)), html);
    EXPECT_EQ(surface.messages, std::vector<std::string>{"Saved to " + chosen + " (3000 ms)"});
    EXPECT_TRUE(surface.clipboard.empty());
}

TEST_F(ExportSaverTest, CancellingWritesAndShowsNothing) {
    // `answer` is still empty, which stands for a cancelled dialog. The empty call id becomes
    // "call" in the suggested name.
    run("", "kestra-summary");
    EXPECT_EQ(surface.asked.front(),
              "Call Overview · Ada|kestra-summary-call-1700000000123.html|html");
    EXPECT_TRUE(filesIn(root.path()).isEmpty());
    EXPECT_TRUE(surface.messages.empty());
}

TEST_F(ExportSaverTest, AFileTheDialogAlreadyFilledIsKept) {
    const auto chosen = root.filePath("kept.html").toStdString();
    surface.answer = chosen;
    surface.dialogWrites = true;
    run("cdr-1", "call-plan");
    // The export must notice that the dialog wrote the file during this call and leave it alone,
    // while still telling the user that it was saved.
    EXPECT_EQ(readAll(QString::fromStdString(chosen)), "written by the dialog");
    EXPECT_EQ(surface.messages.size(), 1u);
}

// An existing file the user chose in the dialog (and so agreed to replace) gets the page: the
// "Saved to" message is true only when it does.
TEST_F(ExportSaverTest, AnOlderFileTheUserChoseIsReplaced) {
    const QString chosen = root.filePath("last-week.html");
    Surface::writeFile(chosen.toStdString(), "an export of last week");
    // Qt changes a file's time only while the file is open, and ReadWrite keeps the old content.
    // The week-old time is what sets this case apart from the one above, where the file was
    // written while the dialog was up.
    QFile old(chosen);
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTimeUtc().addDays(-7),
                                QFileDevice::FileModificationTime));
    old.close();
    surface.answer = chosen.toStdString();
    run("cdr-1", "call-plan");
    EXPECT_EQ(readAll(chosen), html);
    EXPECT_EQ(surface.messages,
              std::vector<std::string>{"Saved to " + chosen.toStdString() + " (3000 ms)"});
}

TEST_F(ExportSaverTest, NamesFromTheDataStayInsideTheChosenFolder) {
    ASSERT_TRUE(QDir(root.path()).mkdir("chosen"));
    const auto folder = root.filePath("chosen");
    // The dialog answered with the folder itself: the suggested name is used, cleaned.
    surface.answer = folder.toStdString();
    // Slashes and spaces turn into dashes, and leading dots and dashes are dropped: the id
    // "../../cdr 1/.." ends up as "cdr-1-..". Dots further in may stay, since without a slash they
    // cannot name a parent folder.
    run("../../cdr 1/..", "kestra-../../etc/passwd");
    EXPECT_EQ(surface.asked.front(),
              "Call Overview · Ada|kestra-..-..-etc-passwd-cdr-1-..-1700000000123.html|html");
    EXPECT_EQ(filesIn(folder), QStringList{"kestra-..-..-etc-passwd-cdr-1-..-1700000000123.html"});
    // Nothing landed one level up; the chosen folder itself is not listed, as only files are.
    EXPECT_EQ(filesIn(root.path()), QStringList{});
    // A prefix of nothing but dots is empty after cleaning and falls back to "export", as the
    // empty id does to "call".
    EXPECT_EQ(exportFileName("..", "", 5), "export-call-5.html");
}

TEST_F(ExportSaverTest, AnUnwritablePlaceGoesToTheClipboardInstead) {
    ASSERT_TRUE(QDir(root.path()).mkdir("elsewhere"));
    const auto outside = root.filePath("elsewhere/target.html");
    const auto link = root.filePath("link.html");
    // The target does not exist yet, so writing through the link would create it in the other
    // folder; the last check of this test looks for exactly that.
    ASSERT_TRUE(QFile::link(outside, link));
    Surface::writeFile(root.filePath("plain.txt").toStdString(), "a file, not a folder");
    struct Case {
        const char* what;
        std::string chosen;
    };
    for (const auto& c :
         {Case{"a link to another folder", link.toStdString()},
          Case{"a path under a file", root.filePath("plain.txt/x.html").toStdString()},
          Case{"a folder that is not there", root.filePath("missing/x.html").toStdString()}}) {
        SCOPED_TRACE(c.what);
        // One surface serves all three cases, so its records are cleared, or an earlier failure
        // would satisfy the checks of a later one.
        surface.messages.clear();
        surface.clipboard.clear();
        surface.answer = c.chosen;
        run("cdr-1", "call-overview");
        // The page is not lost when it cannot be saved: it goes to the clipboard whole, and the
        // message says so for 2000 ms instead of the 3000 ms of a success.
        EXPECT_EQ(surface.clipboard, html);
        EXPECT_EQ(surface.messages,
                  std::vector<std::string>{std::string(kExportFailedMessage) + " (2000 ms)"});
    }
    EXPECT_FALSE(QFile::exists(outside));
}

}  // namespace
}  // namespace vennari
