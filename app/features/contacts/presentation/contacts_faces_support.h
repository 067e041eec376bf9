// What the contacts faces' sources share. Included by them only.
#pragma once

#include <QString>
#include <string>

namespace vennari::contacts_faces_support {

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace vennari::contacts_faces_support
