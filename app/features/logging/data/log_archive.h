// A ZIP file written as a stream: entries are deflated as their bytes arrive and their sizes
// follow them in data descriptors, so no entry is held in memory whole. No ZIP64: each entry and
// the archive stay below 4 GiB. Not thread-safe; one writer per file.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vennari {

class LogArchive {
public:
    LogArchive();
    ~LogArchive();
    LogArchive(const LogArchive&) = delete;
    LogArchive& operator=(const LogArchive&) = delete;

    // Each step returns false on a failure, which error() then describes; later steps do nothing.
    bool open(const std::string& path);
    bool beginEntry(const std::string& name, std::chrono::system_clock::time_point modified,
                    uint32_t mode);
    bool write(std::string_view bytes);
    bool endEntry();
    // Writes the central directory and closes the file.
    bool close();
    const std::string& error() const { return _error; }

private:
    struct Entry;
    bool fail(std::string what);
    bool put(const void* data, size_t size);
    bool deflateSome(const unsigned char* data, size_t size, bool finish);

    std::FILE* _file = nullptr;
    std::string _error;
    std::vector<Entry> _entries;
    struct Stream;
    std::unique_ptr<Stream> _stream;
    uint64_t _offset = 0;
};

}  // namespace vennari
