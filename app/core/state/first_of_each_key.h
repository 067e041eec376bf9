// firstOfEachKey: a list with each key once, where the key is what names a row (an id). The
// pages a holder shows may bring a row twice (a live event and a list read both carry it, or a
// service page repeats one); the first of them stays, in the list's order.
#pragma once

#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace vennari {

template <class T, class KeyOf>
std::vector<T> firstOfEachKey(const std::vector<T>& rows, KeyOf keyOf) {
    std::vector<T> kept;
    std::set<std::decay_t<decltype(keyOf(rows.front()))>> seen;
    for (const auto& row : rows)
        if (seen.insert(keyOf(row)).second)
            kept.push_back(row);
    return kept;
}

}  // namespace vennari
