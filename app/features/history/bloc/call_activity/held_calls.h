// The calls one of the history lists holds (the Direct tab's or the Queues tab's), newest first
// as they came: pages are added behind, a finished call goes in front, the store's list replaces
// them. An entry equal to one held is not held twice; another entry of the same call is, and the
// first of them is the one listed. `KeyOf` gives an entry's call id. UI thread; a value.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vennari {

// The first entry of each call, in order; `key` gives an entry's call id as a view into it. Most of
// the time no call id is listed twice: one copy then, and no second pass.
template <class Entry, class Key>
std::vector<Entry> firstPerCall(const std::vector<Entry>& entries, Key key) {
    {
        std::unordered_set<std::string_view> ids;
        ids.reserve(entries.size());
        bool repeated = false;
        for (const auto& entry : entries)
            if (!ids.insert(key(entry)).second) {
                repeated = true;
                break;
            }
        if (!repeated)
            return entries;
    }
    std::vector<Entry> out;
    out.reserve(entries.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(entries.size());
    for (const auto& entry : entries)
        if (seen.insert(key(entry)).second)
            out.push_back(entry);
    return out;
}

template <class Entry, auto KeyOf>
class HeldCalls {
public:
    void add(const std::vector<Entry>& calls) {
        // Keys copied: push_back may move the held entries a view would point into.
        std::unordered_multimap<std::string, size_t> byId;
        byId.reserve(_held.size() + calls.size());
        for (size_t i = 0; i < _held.size(); ++i)
            byId.emplace(KeyOf(_held[i]), i);
        for (const auto& call : calls) {
            const std::string key(KeyOf(call));
            auto [first, last] = byId.equal_range(key);
            bool held = false;
            for (auto it = first; it != last && !held; ++it)
                held = _held[it->second] == call;
            if (held)
                continue;
            byId.emplace(key, _held.size());
            _held.push_back(call);
        }
    }
    void prepend(const Entry& call) {
        std::erase(_held, call);
        _held.insert(_held.begin(), call);
    }
    // The store holds one row per call: its list needs no de-duplication.
    void replace(const std::vector<Entry>& calls) { _held = calls; }
    void clear() { _held.clear(); }

    // The first entry of each call.
    std::vector<Entry> all() const { return firstPerCall(_held, KeyOf); }
    bool empty() const { return _held.empty(); }

private:
    std::vector<Entry> _held;
};

}  // namespace vennari
