// The test world's scripts (scripts/world/): where they are, running one to its end, and the
// private copies of the programs the application's start-up would end.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vennari::test {

inline QString worldScript(const QString& relative) {
    return qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/" + relative;
}

// Runs a world script to its end (60 s at most) and returns its standard output.
inline QByteArray runWorldScript(
    const QString& script, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(worldScript(script), arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << script.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// A copy of an installed program under a name of its own (scripts/world/private-tool): the test's
// runs of ffmpeg or ffprobe, which an instance of the application starting beside it would take
// for its own leftover helpers and end.
inline QString privateTool(const QString& program) {
    return QString::fromUtf8(runWorldScript("private-tool", {program}).trimmed());
}

}  // namespace vennari::test
