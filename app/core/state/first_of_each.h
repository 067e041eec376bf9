// A list without repeats: of the entries that share a key, the first is kept, and the kept ones
// stay in their order. For pages that may bring an entry again.
#pragma once

#include <functional>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace vennari {

// `key` is what tells two entries apart: a member pointer (&Entry::id) or a function.
template <class Entry, class Key>
std::vector<Entry> firstOfEach(const std::vector<Entry>& entries, Key key) {
    using Value = std::decay_t<std::invoke_result_t<Key&, const Entry&>>;
    std::vector<Entry> kept;
    std::unordered_set<Value> seen;
    for (const auto& entry : entries)
        if (seen.insert(std::invoke(key, entry)).second)
            kept.push_back(entry);
    return kept;
}

}  // namespace vennari
