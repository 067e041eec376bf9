// Log lines of one component as the console got them, from its prefix on, for tests that check
// the exact lines; and a scan of the log files a test wrote for a secret.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vennari::test {

inline std::vector<std::string> linesFrom(const std::vector<std::string>& console,
                                          const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : console)
        if (auto at = line.find(prefix); at != std::string::npos)
            found.push_back(line.substr(at));
    return found;
}

// The files under `folder` (the log files among them) that hold `secret`.
inline std::vector<std::string> filesHolding(const std::string& folder, const std::string& secret) {
    std::vector<std::string> holding;
    QDirIterator files(QString::fromStdString(folder), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const std::string path = files.next().toStdString();
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find(secret) != std::string::npos)
            holding.push_back(path);
    }
    return holding;
}

// How many files lie under `folder`.
inline int fileCount(const std::string& folder) {
    int count = 0;
    QDirIterator files(QString::fromStdString(folder), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        ++count;
    }
    return count;
}

}  // namespace vennari::test
