// What the settings pages' faces share across the files they are split into.
#pragma once

#include <QString>
#include <string>

namespace vennari::settings_faces_detail {

inline QString text(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace vennari::settings_faces_detail
