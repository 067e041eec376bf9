// The file and cipher primitives under the preference stores, one implementation per platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vennari::platform::preferences {

using Bytes = std::vector<uint8_t>;

// The whole file, or none when it does not exist; PreferenceError on any other failure.
std::optional<Bytes> readFile(const std::string& path);
// Writes a temporary file beside `path`, flushes it to disk and renames it over `path`, so
// readers see the old or the new content. Owner-only permissions where the platform has them.
// PreferenceError on failure, with `path` unchanged.
void replaceFile(const std::string& path, const Bytes& content);

constexpr size_t kKeyBytes = 16;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

// AES-128-GCM with a fresh random nonce: nonce, then ciphertext, then tag.
Bytes seal(const std::string& key, const Bytes& plain, const Bytes& associated);
// None when the tag does not match (wrong key, damaged or altered data).
std::optional<Bytes> unseal(const std::string& key, const Bytes& sealed, const Bytes& associated);

}  // namespace vennari::platform::preferences
