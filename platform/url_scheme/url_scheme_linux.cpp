/*
 * Makes this user's desktop open links of the scheme with the executable, in two steps: a desktop
 * entry that names it, then a line in mimeapps.list that makes the entry the default handler.
 * registerUrlScheme() does the reading and writing in that order, so the list is not pointed at an
 * entry that failed to be written. The texts come from functions that touch no files.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstdio>
#include <sstream>

#include "platform/url_scheme/url_scheme.h"

namespace vennari::platform {
namespace {

const char* kDesktopFile = "vennari.desktop";
const char* kDefaultGroup = "[Default Applications]";

// The Exec key's quoting: a path with a reserved character goes in double quotes with `"`,
// `` ` ``, `$` and `\` escaped by a backslash (a plain path stays bare, which simple launchers such
// as xdg-open's generic mode also read); then the string escaping of every desktop-entry value (a
// backslash doubled) and `%` doubled, which the key reserves for field codes.
std::string execArgument(const std::string& path) {
    // None of the reserved characters: only `%` needs care, so /opt/my%app becomes /opt/my%%app.
    if (path.find_first_of(" \t\"'\\><~|&;$*?#()`") == std::string::npos) {
        std::string bare;
        for (char c : path)
            bare += c == '%' ? std::string("%%") : std::string(1, c);
        return bare;
    }
    // Two passes, in the reverse of the order in which a reader undoes them. /opt/a$b becomes
    // "/opt/a\$b" here and "/opt/a\\$b" below; a backslash in the path ends up as four.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

// The text goes to a temporary file that commit() puts in place of the old one, so a reader never
// sees half a file. A failed write makes commit() return false, which is why write() is not
// checked.
bool writeFile(const QString& path, const std::string& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.data(), qint64(text.size()));
    return file.commit();
}

}  // namespace

std::string desktopEntryFor(const std::string& executable) {
    // A line break would end the Exec line and let the rest of the path be read as further keys.
    if (executable.empty() || executable.find_first_of("\r\n") != std::string::npos)
        return {};
    std::ostringstream out;
    // The %u is added after the quoting, so its percent sign stays single and the desktop puts the
    // link there.
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Vennari\n"
        << "Comment=Softphone and team communication\n"
        << "Exec=" << execArgument(executable) << " %u\n"
        << "Terminal=false\n"
        << "NoDisplay=true\n"
        << "MimeType=x-scheme-handler/" << kUrlScheme << ";\n"
        << "Categories=Network;Telephony;\n";
    return out.str();
}

// Goes through the text line by line: a present entry is replaced where it stands, a missing one
// is added at the end of its group, a missing group at the end of the text. Applied to its own
// result it changes nothing, so later starts leave the file alone.
std::string withDefaultHandler(const std::string& mimeapps, const std::string& desktopFile) {
    const std::string key = std::string("x-scheme-handler/") + kUrlScheme;
    const std::string entry = key + "=" + desktopFile;
    std::istringstream in(mimeapps);
    std::ostringstream out;
    std::string line;
    bool inDefaults = false, written = false, sawDefaults = false;
    auto trimmed = [](std::string text) {
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.pop_back();
        size_t start = text.find_first_not_of(" \t");
        return start == std::string::npos ? std::string() : text.substr(start);
    };
    while (std::getline(in, line)) {
        // Comparisons use the trimmed copy; the line itself is written back with its blanks.
        const std::string bare = trimmed(line);
        if (!bare.empty() && bare.front() == '[') {
            // The next group begins and the entry has not been seen: this is the last place where
            // it still belongs to the defaults.
            if (inDefaults && !written) {
                out << entry << "\n";
                written = true;
            }
            inDefaults = bare == kDefaultGroup;
            sawDefaults = sawDefaults || inDefaults;
        } else if (inDefaults) {
            const size_t equals = bare.find('=');
            // The key is trimmed too, so "x-scheme-handler/vennari = other.desktop" also matches.
            if (equals != std::string::npos && trimmed(bare.substr(0, equals)) == key) {
                if (!written)
                    out << entry << "\n";
                written = true;
                // Skips the old line; any repeat of the key is dropped as well, since the entry is
                // already written.
                continue;
            }
        }
        out << line << "\n";
    }
    // The defaults were the last group, so no following header triggered the insertion.
    if (inDefaults && !written) {
        out << entry << "\n";
        written = true;
    }
    if (!sawDefaults)
        out << (mimeapps.empty() ? "" : "\n") << kDefaultGroup << "\n" << entry << "\n";
    return out.str();
}

bool registerUrlScheme(const std::string& executable) {
    const std::string path =
        executable.empty() ? QCoreApplication::applicationFilePath().toStdString() : executable;
    const std::string entry = desktopEntryFor(path);
    if (entry.empty()) {
        std::fprintf(stderr, "UrlScheme: the executable's path cannot be registered\n");
        return false;
    }
    const QString applications =
        QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    if (!writeFile(QDir(applications).filePath(kDesktopFile), entry)) {
        std::fprintf(stderr, "UrlScheme: cannot write the desktop entry\n");
        return false;
    }
    const QString mimeappsPath =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .filePath(QStringLiteral("mimeapps.list"));
    QFile current(mimeappsPath);
    std::string mimeapps;
    // A file that does not exist yet counts as empty and is created with just the group and the
    // entry.
    if (current.open(QIODevice::ReadOnly))
        mimeapps = current.readAll().toStdString();
    const std::string updated = withDefaultHandler(mimeapps, kDesktopFile);
    if (updated != mimeapps && !writeFile(mimeappsPath, updated)) {
        std::fprintf(stderr, "UrlScheme: cannot write mimeapps.list\n");
        return false;
    }
    return true;
}

}  // namespace vennari::platform
