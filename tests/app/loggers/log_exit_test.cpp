// Buffered log text reaches the file at a normal exit and at SIGTERM.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

namespace {

// Joins the log files in name order, so a line is found whichever file it went to.
std::string allLogText(const QString& folder) {
    std::string text;
    for (const QString& name : QDir(folder).entryList({"APP_*"}, QDir::Files, QDir::Name)) {
        std::ifstream in((folder + "/" + name).toStdString());
        std::stringstream content;
        content << in.rdbuf();
        text += content.str();
    }
    return text;
}

TEST(LogExitTest, NothingBufferedIsLostAtQuitOrSigterm) {
    // Both endings must give a normal exit with code 0. A process killed by SIGTERM would show as
    // a crash exit, so the signal has to lead to an orderly quit.
    for (const char* how : {"quit", "signal"}) {
        SCOPED_TRACE(how);
        QTemporaryDir dir;
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.setStandardOutputFile(QProcess::nullDevice());
        helper.start(QString::fromUtf8(LOG_EXIT_HELPER), {dir.path(), QString::fromUtf8(how)});
        ASSERT_TRUE(helper.waitForFinished(20000));
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper.exitCode(), 0);
        const std::string text = allLogText(dir.path());
        // The first and last line of each batch stand for the whole batch. The comma before and
        // the newline after make sure that the complete message was written.
        for (const char* line : {", Before: 0\n", ", Before: 9\n", ", Early: 0\n",
                                 ", Early: 1999\n", ", Late: 0\n", ", Late: 1999\n"}) {
            EXPECT_NE(text.find(line), std::string::npos) << line;
        }
    }
}

}  // namespace
