// The runtime folder (XDG_RUNTIME_DIR) of an application a test starts.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace vennari::test {

// Makes `path` private to the user (0700) and answers it. Qt takes XDG_RUNTIME_DIR only with that
// mode and otherwise falls back to the shared /tmp/runtime-<user>, where the single-instance lock
// of another test's application would take this start over and end it without a word.
inline QString makeRuntimeFolder(const QString& path) {
    QDir().mkpath(path);
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

}  // namespace vennari::test
