// A small insertion-ordered map for parameters and headers: few entries, so a flat vector with
// linear look-up beats a tree and keeps the written order for free. Storing an existing name
// replaces its value and keeps its first position.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vennari::sip {

template <typename V>
class OrderedMap {
public:
    using Entry = std::pair<std::string, V>;

    V* find(std::string_view key) {
        for (auto& e : _entries)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }
    const V* find(std::string_view key) const {
        for (const auto& e : _entries)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    V& set(std::string key, V value) {
        if (V* v = find(key)) {
            *v = std::move(value);
            return *v;
        }
        if (_entries.capacity() == 0)
            _entries.reserve(4);
        _entries.emplace_back(std::move(key), std::move(value));
        return _entries.back().second;
    }
    bool erase(std::string_view key) {
        auto it = std::find_if(_entries.begin(), _entries.end(),
                               [&](const Entry& e) { return e.first == key; });
        if (it == _entries.end())
            return false;
        _entries.erase(it);
        return true;
    }
    // Room for n entries in all, for a caller that knows how many it stores (set reserves four).
    void reserve(std::size_t n) { _entries.reserve(n); }
    void clear() { _entries.clear(); }
    bool empty() const { return _entries.empty(); }
    std::size_t size() const { return _entries.size(); }
    auto begin() { return _entries.begin(); }
    auto end() { return _entries.end(); }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }
    bool operator==(const OrderedMap&) const = default;

private:
    std::vector<Entry> _entries;
};

}  // namespace vennari::sip
