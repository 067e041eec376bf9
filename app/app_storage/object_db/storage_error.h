// The one error type of the object database: every failed open, read or write throws it with
// a readable text (SQLite's own message where SQLite failed).
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace vennari::storage {

class StorageError : public std::runtime_error {
public:
    // A text of SQLite's "database or disk is full" also tells the disk-full handler.
    explicit StorageError(const std::string& what);
};

// Called once in the process, at the first error that says the disk is full (later ones are
// the same news); setting a handler starts the count again. UI thread only.
void setDiskFullHandler(std::function<void()> handler);

}  // namespace vennari::storage
