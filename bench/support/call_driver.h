// What the call drivers share beside their measurements: waiting without polling, the machine's
// load beside a figure, and a helper's process id from its pid file.
#pragma once

#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTimer>
#include <string>

namespace vennari::bench {

// Runs the event loop for `ms` without polling, so that the driver's own waiting costs no CPU.
inline void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline std::string loadAverage() {
    QFile f("/proc/loadavg");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().split(' ').mid(0, 3).join(' ').toStdString();
}

inline QString readPid(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).trimmed();
}

}  // namespace vennari::bench
