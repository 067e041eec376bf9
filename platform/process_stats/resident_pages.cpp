#include "platform/process_stats/resident_pages.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vennari::platform {
namespace {

std::optional<uintptr_t> hexNumber(std::string_view text) {
    uintptr_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The kB of a "Key:   123 kB" line, or nothing when the line is another key's.
std::optional<uint64_t> kilobytesOf(std::string_view line, std::string_view key) {
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':')
        return std::nullopt;
    std::string_view rest = line.substr(key.size() + 1);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc())
        return std::nullopt;
    return value;
}

struct Mapping {
    MappedRange range;
    bool writable = true;
    // Any page of its own, resident or swapped: dropping it would lose what was written there.
    // (A file's page not yet written back counts as private dirty but is the file's own.)
    bool privatePages = false;
    bool valid = false;
};

// "start-end perms offset device inode   path"; the path may hold blanks.
Mapping headerOf(std::string_view line) {
    Mapping mapping;
    std::string_view fields[5];
    size_t at = 0;
    for (auto& field : fields) {
        const size_t begin = line.find_first_not_of(' ', at);
        if (begin == std::string_view::npos)
            return mapping;
        const size_t end = std::min(line.find(' ', begin), line.size());
        field = line.substr(begin, end - begin);
        at = end;
    }
    const size_t dash = fields[0].find('-');
    if (dash == std::string_view::npos || fields[1].size() < 4)
        return mapping;
    const auto start = hexNumber(fields[0].substr(0, dash));
    const auto end = hexNumber(fields[0].substr(dash + 1));
    if (!start || !end || *end <= *start)
        return mapping;
    mapping.range.start = *start;
    mapping.range.end = *end;
    mapping.writable = fields[1][1] == 'w';
    const size_t path = line.find_first_not_of(' ', at);
    if (path != std::string_view::npos)
        mapping.range.path = std::string(line.substr(path));
    mapping.valid = true;
    return mapping;
}

bool isHeader(std::string_view line) {
    // Field lines start with a key and a colon; headers with the address range.
    const size_t dash = line.find('-');
    const size_t colon = line.find(':');
    return dash != std::string_view::npos && (colon == std::string_view::npos || dash < colon);
}

}  // namespace

std::vector<MappedRange> droppableMappings(std::string_view smaps,
                                           const std::function<bool(std::string_view)>& wanted) {
    std::vector<MappedRange> found;
    Mapping current;
    const auto close = [&] {
        const std::string& path = current.range.path;
        // A file that is gone may not read back the same; pseudo-files ("[vdso]") are no files.
        if (current.valid && !current.writable && !current.privatePages &&
            current.range.residentBytes > 0 && !path.empty() && path.front() == '/' &&
            !path.ends_with(" (deleted)") && wanted(path))
            found.push_back(current.range);
        current = {};
    };
    while (!smaps.empty()) {
        const size_t newline = std::min(smaps.find('\n'), smaps.size());
        const std::string_view line = smaps.substr(0, newline);
        smaps.remove_prefix(std::min(newline + 1, smaps.size()));
        if (line.empty())
            continue;
        if (isHeader(line)) {
            close();
            current = headerOf(line);
            continue;
        }
        if (const auto rss = kilobytesOf(line, "Rss"))
            current.range.residentBytes = *rss * 1024;
        for (const std::string_view key : {"Anonymous", "Swap"})
            if (const auto kb = kilobytesOf(line, key); kb && *kb > 0)
                current.privatePages = true;
    }
    close();
    return found;
}

uint64_t dropResidentFilePages(const std::function<bool(std::string_view)>& wanted) {
#if defined(__linux__)
    std::ifstream in("/proc/self/smaps");
    if (!in)
        return 0;
    const std::string smaps((std::istreambuf_iterator<char>(in)), {});
    uint64_t dropped = 0;
    for (const MappedRange& range : droppableMappings(smaps, wanted))
        if (::madvise(reinterpret_cast<void*>(range.start), range.end - range.start,
                      MADV_DONTNEED) == 0)
            dropped += range.residentBytes;
    return dropped;
#else
    (void)wanted;
    return 0;
#endif
}

void releaseFreedHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace vennari::platform
