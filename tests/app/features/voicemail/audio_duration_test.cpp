// The length check behind the 5-minute limit, on real files made with sox: a 10 s and a 301 s
// file, and a file that is no audio at all.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/features/voicemail/data/audio_duration.h"
#include "tests/support/qt_wait.h"

namespace vennari::voicemail {
namespace {

TEST(AudioDuration, ReadsTheLengthOfARealFileAndNoneForOtherBytes) {
    if (QStandardPaths::findExecutable("sox").isEmpty())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    for (const int seconds : {10, 301}) {
        const QString path = dir.filePath(QString("tone-%1.wav").arg(seconds));
        ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "8000", "-c", "1", path, "synth",
                                            QString::number(seconds), "sine", "440"}),
                  0);
        const auto length =
            test::runTask(audioDurationSeconds(path.toStdString()), std::chrono::seconds(20));
        ASSERT_TRUE(length) << seconds;
        EXPECT_NEAR(*length, seconds, 0.1);
    }
    const QString text = dir.filePath("notes.mp3");
    QFile out(text);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not audio at all");
    out.close();
    EXPECT_FALSE(test::runTask(audioDurationSeconds(text.toStdString()), std::chrono::seconds(20)));
    EXPECT_FALSE(test::runTask(audioDurationSeconds(dir.filePath("missing.mp3").toStdString()),
                               std::chrono::seconds(20)));
}

}  // namespace
}  // namespace vennari::voicemail
