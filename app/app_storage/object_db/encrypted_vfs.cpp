/*
 * Sits between SQLite and the default VFS, encrypting what SQLite writes to a main database or its
 * log and decrypting what it reads back. name() registers the layer, registerKey() files a key
 * under the path SQLite will use, and xOpen looks that key up and prepares two cipher contexts per
 * file. After that, xRead and xWrite cut a request into units with forEachUnit and pass them
 * through transform, while locking, syncing and sizing go to the real file unchanged. The key map
 * is shared under one mutex, and rootVfs must be set before a call reaches it.
 */
#include "app/app_storage/object_db/encrypted_vfs.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "app/app_storage/object_db/storage_error.h"

namespace vennari::storage {

namespace {

// These sizes follow SQLite's log format: one file header, then frames of a header and a page, so
// a frame takes 24 + 4096 = 4120 bytes.
constexpr int kWalHeader = 32;
constexpr int kFrameHeader = 24;
constexpr int kFrame = kFrameHeader + EncryptedVfs::kPageSize;

// The numeric values go into the tweak, so changing one makes existing files of that kind
// undecryptable.
enum class FileKind : unsigned char { database = 1, wal = 2 };

std::mutex& keysMutex() {
    static std::mutex mutex;
    return mutex;
}
// Maps a full database path to its raw key. Hold keysMutex() for as long as the map or an iterator
// into it is in use.
std::map<std::string, std::string>& keys() {
    static std::map<std::string, std::string> map;
    return map;
}

// SQLite allocates this as raw memory and no constructor runs, so xOpen has to fill the fields.
// `base` must stay first, because SQLite's sqlite3_file pointer is cast to this type and back.
struct CipherFile {
    sqlite3_file base;
    sqlite3_file* real;
    FileKind kind;
    EVP_CIPHER_CTX* encrypt;
    EVP_CIPHER_CTX* decrypt;
};

// Set by EncryptedVfs::name() before the VFS is registered, so it is valid by the time SQLite can
// call a function below.
sqlite3_vfs* rootVfs = nullptr;

// The data unit holding `offset`: pages of the database; the log's header, frame headers and
// frame pages.
void unitAt(FileKind kind, sqlite3_int64 offset, sqlite3_int64& start, int& length) {
    if (kind == FileKind::database) {
        start = offset - offset % EncryptedVfs::kPageSize;
        length = EncryptedVfs::kPageSize;
        return;
    }
    if (offset < kWalHeader) {
        start = 0;
        length = kWalHeader;
        return;
    }
    // Example for log offset 4200: relative is 4168, which falls in the second frame, starting at
    // 32 + 4120 = 4152. The remainder 48 is past the 24 header bytes, so the unit is the page at
    // 4176.
    const sqlite3_int64 relative = offset - kWalHeader;
    const sqlite3_int64 frame = kWalHeader + (relative / kFrame) * kFrame;
    if (relative % kFrame < kFrameHeader) {
        start = frame;
        length = kFrameHeader;
    } else {
        start = frame + kFrameHeader;
        length = EncryptedVfs::kPageSize;
    }
}

// Encrypts or decrypts exactly one unit; `offset` must be the unit's start, since the same value
// is needed both ways. Each call resets the chosen context, so two threads must not transform
// through one file in the same direction at once.
bool transform(CipherFile* file, bool encrypting, sqlite3_int64 offset, const unsigned char* in,
               unsigned char* out, int length) {
    unsigned char tweak[16] = {};
    // The offset goes in low byte first, so 4096 (0x1000) sets tweak[1] to 0x10. The kind in byte
    // 8 keeps a database unit and a log unit at equal offsets from sharing a tweak under their
    // common key.
    for (int i = 0; i < 8; ++i)
        tweak[i] = static_cast<unsigned char>(static_cast<uint64_t>(offset) >> (8 * i));
    tweak[8] = static_cast<unsigned char>(file->kind);
    EVP_CIPHER_CTX* ctx = encrypting ? file->encrypt : file->decrypt;
    int written = 0;
    // The null cipher and key keep what xOpen installed and replace just the tweak. XTS needs at
    // least 16 bytes and handles a unit in a single update, which the 24, 32 and 4096 byte units
    // satisfy.
    return EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, tweak, encrypting ? 1 : 0) == 1 &&
           EVP_CipherUpdate(ctx, out, &written, in, length) == 1 && written == length;
}

// Reads and decrypts the whole unit at `start`; a unit not wholly in the file reads as zeros.
int readUnit(CipherFile* file, sqlite3_int64 start, int length, sqlite3_int64 fileSize,
             unsigned char* out) {
    // Checked before reading, because a truncated unit cannot be decrypted. SQLite expects the
    // missing part of a short read to be zeroed.
    if (start + length > fileSize) {
        std::memset(out, 0, static_cast<size_t>(length));
        return SQLITE_IOERR_SHORT_READ;
    }
    std::vector<unsigned char> raw(static_cast<size_t>(length));
    const int rc = file->real->pMethods->xRead(file->real, raw.data(), length, start);
    if (rc != SQLITE_OK) {
        std::memset(out, 0, static_cast<size_t>(length));
        return rc;
    }
    return transform(file, false, start, raw.data(), out, length) ? SQLITE_OK : SQLITE_IOERR_READ;
}

// The contexts are freed whatever the real close returns, as SQLite does not close the same handle
// again.
int xClose(sqlite3_file* f) {
    auto* file = reinterpret_cast<CipherFile*>(f);
    const int rc = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
    EVP_CIPHER_CTX_free(file->encrypt);
    EVP_CIPHER_CTX_free(file->decrypt);
    return rc;
}

// Steps through the data units that the bytes [offset, offset + amount) fall in, in order:
// `step(start, length, skip, take)` for each, `take` bytes from `skip` into the unit; stops at
// the first step that does not return SQLITE_OK.
template <class Step>
int forEachUnit(FileKind kind, sqlite3_int64 offset, int amount, const Step& step) {
    // For database offset 4000 and amount 200, the first step takes 96 bytes from skip 4000 of
    // unit 0, the second takes 104 from the start of unit 4096. `take` is at least 1, so the loop
    // ends.
    while (amount > 0) {
        sqlite3_int64 start = 0;
        int length = 0;
        unitAt(kind, offset, start, length);
        const int skip = static_cast<int>(offset - start);
        const int take = std::min(amount, length - skip);
        if (int rc = step(start, length, skip, take); rc != SQLITE_OK)
            return rc;
        offset += take;
        amount -= take;
    }
    return SQLITE_OK;
}

// Decrypts whole units into a scratch buffer and copies out the requested slice, so a 100-byte
// read at offset 0 still decrypts a full page. The file size is fetched once and applies to the
// whole request.
int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    auto* file = reinterpret_cast<CipherFile*>(f);
    sqlite3_int64 fileSize = 0;
    if (int rc = file->real->pMethods->xFileSize(file->real, &fileSize); rc != SQLITE_OK)
        return rc;
    auto* out = static_cast<unsigned char*>(buffer);
    int result = SQLITE_OK;
    std::vector<unsigned char> unit;
    const int walked = forEachUnit(
        file->kind, offset, amount, [&](sqlite3_int64 start, int length, int skip, int take) {
            unit.resize(static_cast<size_t>(length));
            const int rc = readUnit(file, start, length, fileSize, unit.data());
            // A short unit does not stop the walk: its zeros are copied and later units are still
            // handled, so the caller's buffer is completely filled before the short read is
            // reported.
            if (rc == SQLITE_IOERR_SHORT_READ)
                result = rc;
            else if (rc != SQLITE_OK)
                return rc;
            std::memcpy(out, unit.data() + skip, static_cast<size_t>(take));
            out += take;
            return SQLITE_OK;
        });
    return walked != SQLITE_OK ? walked : result;
}

// Encrypts into a separate buffer because SQLite's own must stay unchanged. A unit that is fully
// covered is written without reading the old one first.
int xWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    auto* file = reinterpret_cast<CipherFile*>(f);
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::vector<unsigned char> plain;
    std::vector<unsigned char> sealed;
    // -1 means the size has not been asked for yet; only a partial unit needs it.
    sqlite3_int64 fileSize = -1;
    return forEachUnit(
        file->kind, offset, amount, [&](sqlite3_int64 start, int length, int skip, int take) {
            plain.resize(static_cast<size_t>(length));
            if (take == length) {
                std::memcpy(plain.data(), in, static_cast<size_t>(length));
            } else {
                // A partial unit: merge with what is stored.
                if (fileSize < 0)
                    if (int rc = file->real->pMethods->xFileSize(file->real, &fileSize);
                        rc != SQLITE_OK)
                        return rc;
                // A short read is accepted here because it leaves zeros to merge into. Writing 100
                // bytes at the start of an empty database therefore stores a full 4096-byte unit.
                const int rc = readUnit(file, start, length, fileSize, plain.data());
                if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
                    return rc;
                std::memcpy(plain.data() + skip, in, static_cast<size_t>(take));
            }
            sealed.resize(static_cast<size_t>(length));
            if (!transform(file, true, start, plain.data(), sealed.data(), length))
                return SQLITE_IOERR_WRITE;
            if (int rc = file->real->pMethods->xWrite(file->real, sealed.data(), length, start);
                rc != SQLITE_OK)
                return rc;
            // Keeps the cached size in step with this call's own growth, for a later partial unit
            // in the same request.
            if (fileSize >= 0 && start + length > fileSize)
                fileSize = start + length;
            in += take;
            return SQLITE_OK;
        });
}

// The calls that touch no page's bytes go straight to the file underneath.
template <auto method, class... Args>
int passOn(sqlite3_file* f, Args... args) {
    // Offsets and sizes need no translation, because ciphertext is as long as plaintext. The real
    // file is passed as the receiver, since its methods expect their own struct.
    sqlite3_file* real = reinterpret_cast<CipherFile*>(f)->real;
    return (real->pMethods->*method)(real, args...);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    auto* file = reinterpret_cast<CipherFile*>(f);
    if (op == SQLITE_FCNTL_MMAP_SIZE) {
        // Memory-mapped reads would bypass decryption.
        *static_cast<sqlite3_int64*>(arg) = 0;
        return SQLITE_OK;
    }
    return file->real->pMethods->xFileControl(file->real, op, arg);
}
int xDeviceCharacteristics(sqlite3_file* f) {
    auto* file = reinterpret_cast<CipherFile*>(f);
    // Power-safe overwrite keeps the log from padding or splitting frames at sector boundaries;
    // atomic-write batching is off, since it would hand SQLite's buffers to the disk directly.
    const int flags = file->real->pMethods->xDeviceCharacteristics(file->real);
    return (flags | SQLITE_IOCAP_POWERSAFE_OVERWRITE) & ~SQLITE_IOCAP_BATCH_ATOMIC;
}
// Written out because passOn returns an int and this slot returns nothing.
void xShmBarrier(sqlite3_file* f) {
    auto* file = reinterpret_cast<CipherFile*>(f);
    file->real->pMethods->xShmBarrier(file->real);
}
// A null pointer with SQLITE_OK tells SQLite that no mapping is available, so it falls back to
// xRead.
int xFetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
}
int xUnfetch(sqlite3_file*, sqlite3_int64, void*) {
    return SQLITE_OK;
}

// The entries are positional and must follow the order of sqlite3_io_methods. Version 3 announces
// the shared-memory and fetch slots.
const sqlite3_io_methods kMethods = {3,
                                     xClose,
                                     xRead,
                                     xWrite,
                                     passOn<&sqlite3_io_methods::xTruncate>,
                                     passOn<&sqlite3_io_methods::xSync>,
                                     passOn<&sqlite3_io_methods::xFileSize>,
                                     passOn<&sqlite3_io_methods::xLock>,
                                     passOn<&sqlite3_io_methods::xUnlock>,
                                     passOn<&sqlite3_io_methods::xCheckReservedLock>,
                                     xFileControl,
                                     passOn<&sqlite3_io_methods::xSectorSize>,
                                     xDeviceCharacteristics,
                                     passOn<&sqlite3_io_methods::xShmMap>,
                                     passOn<&sqlite3_io_methods::xShmLock>,
                                     xShmBarrier,
                                     passOn<&sqlite3_io_methods::xShmUnmap>,
                                     xFetch,
                                     xUnfetch};

// Opens the real file in the memory right after CipherFile, which name() reserves through
// szOsFile. pMethods stays null until everything has succeeded: SQLite calls xClose only when it
// is set, so each failure path must free the contexts itself.
int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* file = reinterpret_cast<CipherFile*>(f);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    FileKind kind;
    if (flags & SQLITE_OPEN_MAIN_DB)
        kind = FileKind::database;
    else if (flags & SQLITE_OPEN_WAL)
        kind = FileKind::wal;
    else
        return SQLITE_CANTOPEN;  // journals and temporary files would hold plaintext pages
    std::string key;
    {
        // For a log file this gives the name of its database, so both files find the same key. A
        // null name ends in SQLITE_AUTH, like an unregistered path.
        const char* database = name ? sqlite3_filename_database(name) : nullptr;
        std::lock_guard lock(keysMutex());
        auto found = database ? keys().find(database) : keys().end();
        if (found == keys().end())
            return SQLITE_AUTH;
        key = found->second;
    }
    file->kind = kind;
    file->encrypt = EVP_CIPHER_CTX_new();
    file->decrypt = EVP_CIPHER_CTX_new();
    const auto* raw = reinterpret_cast<const unsigned char*>(key.data());
    // The cipher reads 64 bytes from `raw` without a length check, relying on the size test in
    // registerKey. The contexts keep their own key schedule, so the local copy may go out of
    // scope.
    if (!file->encrypt || !file->decrypt ||
        EVP_CipherInit_ex(file->encrypt, EVP_aes_256_xts(), nullptr, raw, nullptr, 1) != 1 ||
        EVP_CipherInit_ex(file->decrypt, EVP_aes_256_xts(), nullptr, raw, nullptr, 0) != 1) {
        EVP_CIPHER_CTX_free(file->encrypt);
        EVP_CIPHER_CTX_free(file->decrypt);
        return SQLITE_CANTOPEN;
    }
    const int rc = rootVfs->xOpen(rootVfs, name, file->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        EVP_CIPHER_CTX_free(file->encrypt);
        EVP_CIPHER_CTX_free(file->decrypt);
        return rc;
    }
    file->base.pMethods = &kMethods;
    return SQLITE_OK;
}

// This and the forwarders below pass rootVfs as the receiver, because a VFS may read its own
// fields through that argument.
int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return rootVfs->xDelete(rootVfs, name, syncDir);
}
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return rootVfs->xAccess(rootVfs, name, flags, out);
}
int xFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return rootVfs->xFullPathname(rootVfs, name, n, out);
}
void* xDlOpen(sqlite3_vfs*, const char* name) {
    return rootVfs->xDlOpen(rootVfs, name);
}
void xDlError(sqlite3_vfs*, int n, char* out) {
    rootVfs->xDlError(rootVfs, n, out);
}
void (*xDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return rootVfs->xDlSym(rootVfs, handle, symbol);
}
void xDlClose(sqlite3_vfs*, void* handle) {
    rootVfs->xDlClose(rootVfs, handle);
}
int xRandomness(sqlite3_vfs*, int n, char* out) {
    return rootVfs->xRandomness(rootVfs, n, out);
}
int xSleep(sqlite3_vfs*, int micros) {
    return rootVfs->xSleep(rootVfs, micros);
}
int xCurrentTime(sqlite3_vfs*, double* out) {
    return rootVfs->xCurrentTime(rootVfs, out);
}
int xGetLastError(sqlite3_vfs*, int n, char* out) {
    return rootVfs->xGetLastError(rootVfs, n, out);
}
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return rootVfs->xCurrentTimeInt64(rootVfs, out);
}

}  // namespace

// The static initializer runs once even with concurrent callers; if it throws, the next call tries
// again. The struct is static because SQLite keeps the pointer after registration.
const char* EncryptedVfs::name() {
    static const char* registered = [] {
        static sqlite3_vfs vfs;
        rootVfs = sqlite3_vfs_find(nullptr);
        std::memset(&vfs, 0, sizeof vfs);
        vfs.iVersion = 2;
        // One allocation has to hold both CipherFile and the real VFS's file object behind it.
        vfs.szOsFile = static_cast<int>(sizeof(CipherFile)) + rootVfs->szOsFile;
        vfs.mxPathname = rootVfs->mxPathname;
        vfs.zName = "vennari-xts";
        vfs.xOpen = xOpen;
        vfs.xDelete = xDelete;
        vfs.xAccess = xAccess;
        vfs.xFullPathname = xFullPathname;
        vfs.xDlOpen = xDlOpen;
        vfs.xDlError = xDlError;
        vfs.xDlSym = xDlSym;
        vfs.xDlClose = xDlClose;
        vfs.xRandomness = xRandomness;
        vfs.xSleep = xSleep;
        vfs.xCurrentTime = xCurrentTime;
        vfs.xGetLastError = xGetLastError;
        vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
        // The 0 leaves the default VFS in place, so a connection must ask for this one by name.
        if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK)
            throw StorageError("cannot register the encrypting VFS");
        return vfs.zName;
    }();
    return registered;
}

void EncryptedVfs::registerKey(const std::string& databasePath, const std::string& key) {
    // The size is tested first, so the comparison of the two 32-byte halves stays inside the
    // string. OpenSSL 3 refuses to encrypt with an XTS key whose halves are equal.
    if (key.size() != kKeyBytes ||
        std::memcmp(key.data(), key.data() + kKeyBytes / 2, kKeyBytes / 2) == 0)
        throw StorageError("The database key has the wrong form");
    // Called for its side effect: rootVfs must be set before the path is resolved.
    name();
    // SQLite hands the VFS the full path name, so the key is filed under it.
    std::vector<char> full(static_cast<size_t>(rootVfs->mxPathname) + 1);
    if (rootVfs->xFullPathname(rootVfs, databasePath.c_str(), static_cast<int>(full.size()),
                               full.data()) != SQLITE_OK)
        throw StorageError("Cannot resolve " + databasePath);
    std::lock_guard lock(keysMutex());
    // Registering a path again replaces its key for later opens; files already open keep the
    // contexts they were given.
    keys()[full.data()] = key;
}

std::string EncryptedVfs::generateKey() {
    std::string key(kKeyBytes, '\0');
    // Draws again in the very unlikely case of equal halves, so the result passes registerKey's
    // check.
    do {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()),
                       static_cast<int>(key.size())) != 1)
            throw StorageError("No secure random source for the database key");
    } while (std::memcmp(key.data(), key.data() + kKeyBytes / 2, kKeyBytes / 2) == 0);
    return key;
}

}  // namespace vennari::storage
