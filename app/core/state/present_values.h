// The values a service's list holds: its answers give lists that may be absent and whose entries
// may each be null; what reads them keeps the entries that are there, in order.
#pragma once

#include <optional>
#include <vector>

namespace vennari {

template <class T>
std::vector<T> presentValues(const std::optional<std::vector<std::optional<T>>>& list) {
    std::vector<T> out;
    if (list)
        for (const auto& entry : *list)
            if (entry)
                out.push_back(*entry);
    return out;
}

}  // namespace vennari
