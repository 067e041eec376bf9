// Where the store's lines go: "printed" lines to standard output, logged lines through Log.d,
// muted lines through Log.p. Tests replace it to read the lines back.
#pragma once

#include <functional>
#include <string>

namespace vennari {

struct StorageOutput {
    std::function<void(const std::string&)> print;
    std::function<void(const std::string&)> log;
    std::function<void(const std::string&)> mute;

    static StorageOutput standard();
};

}  // namespace vennari
