// Small text helpers shared by the sign-in family's holders.
#pragma once

#include <functional>
#include <string>

namespace vennari::auth {

inline bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// A screen's number in its created and disposed log lines.
inline std::string screenHash(const void* screen) {
    return std::to_string(std::hash<const void*>()(screen) % 1000000000);
}

}  // namespace vennari::auth
