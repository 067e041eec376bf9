// An SQLite VFS that encrypts a database file and its write-ahead log at rest with AES-256-XTS
// (OpenSSL 3), the length-preserving mode made for storage: every 4 KiB page, and every header
// of the log, is one data unit whose tweak is its offset in the file, so SQLite's own layout is
// unchanged and the system's SQLite library is used as it is. Rollback journals, temporary
// files and memory maps are refused for an encrypted file, so plaintext never reaches the disk.
//
// Keys are registered per database path before the file is opened; they stay in memory only.
#pragma once

#include <string>

namespace vennari::storage {

class EncryptedVfs {
public:
    static constexpr size_t kKeyBytes = 64;  // two AES-256 keys
    static constexpr int kPageSize = 4096;

    // The VFS's name for sqlite3_open_v2; registers it on first use.
    static const char* name();
    // `key` must be kKeyBytes long with two different halves; throws StorageError otherwise.
    static void registerKey(const std::string& databasePath, const std::string& key);
    // A new random key (OpenSSL's CSPRNG).
    static std::string generateKey();
};

}  // namespace vennari::storage
