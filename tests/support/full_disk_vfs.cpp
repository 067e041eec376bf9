/*
 * Puts a thin layer between SQLite and its default VFS that can refuse writes and report them.
 * Opening a file through the layer opens the real one in the same allocation, and each file method
 * then forwards to it. Only xWrite and xShmMap look at the full flag; reads, locks, syncs and
 * truncation pass through. The flag, the failure count and the watcher belong to the process, so
 * every FullDisk object controls the same disk.
 */
#include "tests/support/full_disk_vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace vennari::test {
namespace {

bool gFull = false;
// Counts refused writes and refused index mappings, and is never reset: compare the values before
// and after a step.
int gFailed = 0;
sqlite3_vfs* gReal = nullptr;
std::function<void(bool)> gSeen;

// The wrapper's file: our methods first, the real VFS's file right behind it.
struct File {
    // Must stay the first member: SQLite knows only this part, and of() casts its address back to
    // the whole File.
    sqlite3_file base;
    bool shmMapped = false;
    bool log = false;
    // The real file starts sizeof(File) bytes in, room that szOsFile reserves in vfs().
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

File* of(sqlite3_file* f) {
    return reinterpret_cast<File*>(f);
}

int xClose(sqlite3_file* f) {
    return of(f)->real()->pMethods->xClose(of(f)->real());
}
int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return of(f)->real()->pMethods->xRead(of(f)->real(), buffer, amount, offset);
}
int xWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    // Called before the full check, so refused writes are seen too, and on the writing thread, so
    // a watcher that blocks holds the writer at this write.
    if (gSeen)
        gSeen(of(f)->log);
    if (gFull) {
        ++gFailed;
        return SQLITE_FULL;
    }
    return of(f)->real()->pMethods->xWrite(of(f)->real(), buffer, amount, offset);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return of(f)->real()->pMethods->xTruncate(of(f)->real(), size);
}
int xSync(sqlite3_file* f, int flags) {
    return of(f)->real()->pMethods->xSync(of(f)->real(), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return of(f)->real()->pMethods->xFileSize(of(f)->real(), size);
}
int xLock(sqlite3_file* f, int level) {
    return of(f)->real()->pMethods->xLock(of(f)->real(), level);
}
int xUnlock(sqlite3_file* f, int level) {
    return of(f)->real()->pMethods->xUnlock(of(f)->real(), level);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
}
int xSectorSize(sqlite3_file* f) {
    return of(f)->real()->pMethods->xSectorSize(of(f)->real());
}
int xDeviceCharacteristics(sqlite3_file* f) {
    return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real());
}
// A full disk has no room for a new log index file; one mapped before stays usable.
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    if (gFull && !of(f)->shmMapped) {
        ++gFailed;
        *out = nullptr;
        return SQLITE_IOERR_SHMSIZE;
    }
    const int rc = of(f)->real()->pMethods->xShmMap(of(f)->real(), region, size, extend, out);
    // Remembered per file: if region 0 was mapped before the disk filled, a request for region 1
    // afterwards still reaches the real VFS.
    if (rc == SQLITE_OK)
        of(f)->shmMapped = true;
    return rc;
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return of(f)->real()->pMethods->xShmLock(of(f)->real(), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
    of(f)->real()->pMethods->xShmBarrier(of(f)->real());
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
    return of(f)->real()->pMethods->xShmUnmap(of(f)->real(), deleteFlag);
}

// Version 2: the write-ahead log needs the shared-memory methods; no memory maps (version 3),
// so every page reaches the disk through xWrite.
const sqlite3_io_methods kMethods = {
    2,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    xShmMap,
    xShmLock,
    xShmBarrier,
    xShmUnmap,
    nullptr,
    nullptr,
};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    File* file = of(f);
    // SQLite passes raw memory, so every field is set here. A null pMethods tells it that there is
    // nothing to close, which holds if the real open fails.
    file->base.pMethods = nullptr;
    file->shmMapped = false;
    file->log = (flags & SQLITE_OPEN_WAL) != 0;
    const int rc = gReal->xOpen(gReal, name, file->real(), flags, outFlags);
    if (rc == SQLITE_OK && file->real()->pMethods)
        file->base.pMethods = &kMethods;
    return rc;
}

sqlite3_vfs& vfs() {
    static sqlite3_vfs wrapper = [] {
        sqlite3_initialize();
        // Must run before the registration in install(): afterwards the default is this wrapper,
        // and xOpen would call itself without end.
        gReal = sqlite3_vfs_find(nullptr);
        sqlite3_vfs v;
        // The copy keeps the real VFS's other functions and its pAppData, so deleting files or
        // checking access works as before.
        std::memcpy(&v, gReal, sizeof v);
        // Version 1 keeps SQLite from using the later VFS methods that came with the copy.
        v.iVersion = 1;
        v.szOsFile = static_cast<int>(sizeof(File)) + gReal->szOsFile;
        v.pNext = nullptr;
        v.zName = "vennari-full-disk";
        v.xOpen = xOpen;
        return v;
    }();
    return wrapper;
}

void install() {
    // The static makes registration happen once; the 1 makes the wrapper the default.
    static const bool installed = sqlite3_vfs_register(&vfs(), 1) == SQLITE_OK;
    (void)installed;
}

}  // namespace

FullDisk::FullDisk() {
    install();
    fill();
}

FullDisk::~FullDisk() {
    // Only clears the flag. The VFS stays registered, so databases opened through it keep working.
    free();
}

void FullDisk::free() {
    gFull = false;
}

void FullDisk::fill() {
    gFull = true;
}

int FullDisk::failedWrites() {
    return gFailed;
}

void watchWrites(std::function<void(bool toLog)> seen) {
    install();
    // There is one watcher at a time: a new one replaces the last.
    gSeen = std::move(seen);
}

}  // namespace vennari::test
