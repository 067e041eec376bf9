// A disk that fills up on demand: an SQLite VFS over the default one whose writes, while the
// disk is "full", fail as a full disk fails them (SQLITE_FULL, "database or disk is full"), as
// does the creation of a log's shared-memory index for a file opened then.
// Installed as the default VFS, so every plain database file opened after it goes through it;
// in-memory databases never write through a VFS and are not affected. Reads always work.
// A test can also watch the writes, disk full or not: a writer stopped at a chosen write.
#pragma once

#include <functional>

namespace vennari::test {

class FullDisk {
public:
    // Installs the VFS (once per process) and fills the disk; the destructor frees it again.
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    void free();  // writes succeed from now on
    void fill();  // every write fails from now on
    static int failedWrites();
};

// Installs the VFS (as FullDisk does, leaving the disk as it is) and calls `seen` before every
// write from now on, telling whether the write goes to a write-ahead log; an empty function
// ends the watch.
void watchWrites(std::function<void(bool toLog)> seen);

}  // namespace vennari::test
