// What the call history's faces share across the files they are split into.
#pragma once

#include <QString>
#include <chrono>
#include <string>

namespace vennari::history_faces_detail {

using namespace std::chrono_literals;

inline constexpr auto kSearchWait = 400ms;

inline std::string text(const QString& s) {
    return s.toStdString();
}
inline bool nearTheEnd(double position, double extent) {
    return extent > 0 && position >= 0.7 * extent;
}

}  // namespace vennari::history_faces_detail
