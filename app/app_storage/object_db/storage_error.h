// The one error type of the object database: every failed open, read or write throws it with
// a readable text (SQLite's own message where SQLite failed).
#pragma once

#include <stdexcept>
#include <string>

namespace vennari::storage {

class StorageError : public std::runtime_error {
public:
    explicit StorageError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace vennari::storage
