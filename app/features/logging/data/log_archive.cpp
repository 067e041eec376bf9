#include "app/features/logging/data/log_archive.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/loggers/log_time.h"

namespace vennari {
namespace {

constexpr uint16_t kVersion = 20;  // deflate
constexpr uint16_t kMadeByUnix = 0x0300 | kVersion;
constexpr uint16_t kFlags = 0x0808;  // sizes in a data descriptor; UTF-8 names
constexpr uint16_t kDeflated = 8;

void le16(std::string& out, uint16_t value) {
    out += char(value & 0xff);
    out += char(value >> 8);
}
void le32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

// MS-DOS date and time in local time, as unzip tools show them.
std::pair<uint16_t, uint16_t> dosTime(std::chrono::system_clock::time_point at) {
    const LocalDateTime local = toLocalDateTime(std::chrono::floor<Microseconds>(at));
    if (local.year < 1980)
        return {0, (1 << 5) | 1};  // 1980-01-01, the format's first day
    uint16_t time = uint16_t((local.hour << 11) | (local.minute << 5) | (local.second / 2));
    uint16_t date = uint16_t(((local.year - 1980) << 9) | (local.month << 5) | local.day);
    return {time, date};
}

}  // namespace

struct LogArchive::Entry {
    std::string name;
    uint16_t time = 0, date = 0;
    uint32_t mode = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0, size = 0;
    uint64_t offset = 0;
};

struct LogArchive::Stream {
    z_stream z{};
    bool open = false;
    ~Stream() {
        if (open)
            deflateEnd(&z);
    }
};

LogArchive::LogArchive() = default;

LogArchive::~LogArchive() {
    if (_file)
        std::fclose(_file);
}

bool LogArchive::fail(std::string what) {
    if (_error.empty())
        _error = std::move(what);
    return false;
}

bool LogArchive::put(const void* data, size_t size) {
    if (size && std::fwrite(data, 1, size, _file) != size)
        return fail("the archive could not be written");
    _offset += size;
    return true;
}

bool LogArchive::open(const std::string& path) {
    _file = std::fopen(path.c_str(), "wbx");  // never over a file that is there
    if (!_file)
        return fail("the archive " + path + " could not be created");
    return true;
}

bool LogArchive::beginEntry(const std::string& name, std::chrono::system_clock::time_point modified,
                            uint32_t mode) {
    if (!_error.empty() || !_file || _stream)
        return fail("the archive is not ready for an entry");
    Entry entry;
    entry.name = name;
    std::tie(entry.time, entry.date) = dosTime(modified);
    entry.mode = mode;
    entry.offset = _offset;
    entry.crc = uint32_t(crc32(0, nullptr, 0));
    std::string header;
    le32(header, 0x04034b50);
    le16(header, kVersion);
    le16(header, kFlags);
    le16(header, kDeflated);
    le16(header, entry.time);
    le16(header, entry.date);
    le32(header, 0);  // crc and sizes follow the data
    le32(header, 0);
    le32(header, 0);
    le16(header, uint16_t(name.size()));
    le16(header, 0);
    header += name;
    _stream = std::make_unique<Stream>();
    if (deflateInit2(&_stream->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return fail("the compressor could not start");
    _stream->open = true;
    _entries.push_back(std::move(entry));
    return put(header.data(), header.size());
}

bool LogArchive::deflateSome(const unsigned char* data, size_t size, bool finish) {
    unsigned char out[64 * 1024];
    auto& z = _stream->z;
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = uInt(size);
    int result = Z_OK;
    do {
        z.next_out = out;
        z.avail_out = sizeof out;
        result = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR)
            return fail("the compressor failed");
        const size_t produced = sizeof out - z.avail_out;
        _entries.back().compressed += produced;
        if (!put(out, produced))
            return false;
    } while (z.avail_out == 0 || (finish && result != Z_STREAM_END));
    return true;
}

bool LogArchive::write(std::string_view bytes) {
    if (!_error.empty() || !_stream)
        return fail("no entry is open");
    auto& entry = _entries.back();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // zlib counts in 32-bit pieces.
    for (size_t done = 0; done < bytes.size();) {
        const size_t piece = std::min<size_t>(bytes.size() - done, 1u << 30);
        entry.crc = uint32_t(crc32(entry.crc, data + done, uInt(piece)));
        if (!deflateSome(data + done, piece, false))
            return false;
        done += piece;
    }
    entry.size += bytes.size();
    if (entry.size > 0xffffffffu || _offset > 0xffffffffu)
        return fail("a log file is too large for the archive");
    return true;
}

bool LogArchive::endEntry() {
    if (!_error.empty() || !_stream)
        return fail("no entry is open");
    if (!deflateSome(nullptr, 0, true))
        return false;
    _stream.reset();
    const auto& entry = _entries.back();
    std::string descriptor;
    le32(descriptor, 0x08074b50);
    le32(descriptor, entry.crc);
    le32(descriptor, uint32_t(entry.compressed));
    le32(descriptor, uint32_t(entry.size));
    return put(descriptor.data(), descriptor.size());
}

bool LogArchive::close() {
    if (!_error.empty() || !_file || _stream)
        return fail(_error.empty() ? "the archive has an open entry" : _error);
    const uint64_t start = _offset;
    std::string directory;
    for (const auto& entry : _entries) {
        le32(directory, 0x02014b50);
        le16(directory, kMadeByUnix);
        le16(directory, kVersion);
        le16(directory, kFlags);
        le16(directory, kDeflated);
        le16(directory, entry.time);
        le16(directory, entry.date);
        le32(directory, entry.crc);
        le32(directory, uint32_t(entry.compressed));
        le32(directory, uint32_t(entry.size));
        le16(directory, uint16_t(entry.name.size()));
        le16(directory, 0);  // extra
        le16(directory, 0);  // comment
        le16(directory, 0);  // disk
        le16(directory, 0);  // internal attributes
        le32(directory, entry.mode << 16);
        le32(directory, uint32_t(entry.offset));
        directory += entry.name;
    }
    le32(directory, 0x06054b50);
    le16(directory, 0);
    le16(directory, 0);
    le16(directory, uint16_t(_entries.size()));
    le16(directory, uint16_t(_entries.size()));
    le32(directory, uint32_t(directory.size() - 0));  // replaced below
    le32(directory, uint32_t(start));
    le16(directory, 0);
    // The directory's size excludes the 22-byte end record.
    const uint32_t size = uint32_t(directory.size() - 22);
    for (int i = 0; i < 4; ++i)
        directory[directory.size() - 10 + size_t(i)] = char((size >> (8 * i)) & 0xff);
    if (!put(directory.data(), directory.size()))
        return false;
    const bool flushed = std::fflush(_file) == 0;
    const bool closed = std::fclose(_file) == 0;
    _file = nullptr;
    if (!flushed || !closed)
        return fail("the archive could not be closed");
    return true;
}

}  // namespace vennari
