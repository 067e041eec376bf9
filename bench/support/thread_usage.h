// What the threads of a process used, from /proc/<pid>/task/*/{comm,schedstat}: run time on a
// CPU and the times they were put on one, per thread name. For the call benchmarks, which print
// where a call's CPU goes beside its total.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <map>
#include <string>

namespace vennari::bench {

struct Usage {
    long long ns = 0;    // nanoseconds on a CPU (schedstat: finer than the clock ticks of stat)
    long long runs = 0;  // times put on a CPU: each wake-up is one, and on a virtual machine a
                         // wake-up costs more than the work most threads do per frame
};

// Per thread name of one process ("self" or a pid). Threads of one name (libpulse's client
// threads) apart, numbered in the order they started: a thread that ends and another that
// starts in its place count as one.
inline std::map<std::string, Usage> threadUsage(const QString& pid) {
    std::map<std::string, Usage> out;
    QDir tasks("/proc/" + pid + "/task");
    QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(ids.begin(), ids.end(),
              [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
    std::map<std::string, int> seen;
    for (const QString& task : ids) {
        QFile comm(tasks.filePath(task) + "/comm"), sched(tasks.filePath(task) + "/schedstat");
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly))
            continue;
        std::string name = comm.readAll().trimmed().toStdString();
        if (const int n = seen[name]++; n > 0)
            name += "#" + std::to_string(n + 1);
        // "<ns on cpu> <ns waiting> <timeslices>"
        const QList<QByteArray> fields = sched.readAll().simplified().split(' ');
        if (fields.size() < 3)
            continue;
        out[name].ns += fields[0].toLongLong();
        out[name].runs += fields[2].toLongLong();
    }
    return out;
}

// Later minus earlier, per name; threads that started inside the window count from zero.
inline std::map<std::string, Usage> since(const std::map<std::string, Usage>& before,
                                          const std::map<std::string, Usage>& after) {
    std::map<std::string, Usage> out;
    for (const auto& [name, u] : after) {
        const auto it = before.find(name);
        out[name] = it == before.end() ? u : Usage{u.ns - it->second.ns, u.runs - it->second.runs};
    }
    return out;
}

inline Usage total(const std::map<std::string, Usage>& usage) {
    Usage sum;
    for (const auto& [name, u] : usage) {
        sum.ns += u.ns;
        sum.runs += u.runs;
    }
    return sum;
}

}  // namespace vennari::bench
