// A small insertion-ordered map for parameters and headers: few entries, so a flat vector with
// linear look-up beats a tree and keeps the written order for free. Storing an existing name
// replaces its value and keeps its first position. With kOneInline the first entry is kept
// inside the map (a name-address's parameters are usually its tag alone), the rest on the heap.
// Key is the names' text type (parameters use ShortKey: their names are short).
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vennari::sip {

// A vector that holds its first element in place: none or one element cost no allocation. The
// elements are contiguous either way (begin and end are pointers). The one element and the heap
// vector share their storage: an element in place means no vector.
template <typename T>
class OneInlineVector {
public:
    OneInlineVector() noexcept { new (&_heap) std::vector<T>(); }
    OneInlineVector(const OneInlineVector& other) {
        if (other._inline)
            makeOne(other._one);
        else
            new (&_heap) std::vector<T>(other._heap);
    }
    OneInlineVector(OneInlineVector&& other) noexcept { takeFrom(other); }
    OneInlineVector& operator=(const OneInlineVector& other) {
        if (this != &other) {
            OneInlineVector copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    OneInlineVector& operator=(OneInlineVector&& other) noexcept {
        if (this != &other) {
            destroy();
            takeFrom(other);
        }
        return *this;
    }
    ~OneInlineVector() { destroy(); }

    T* begin() { return _inline ? &_one : _heap.data(); }
    T* end() { return begin() + size(); }
    const T* begin() const { return _inline ? &_one : _heap.data(); }
    const T* end() const { return begin() + size(); }
    std::size_t size() const { return _inline ? 1 : _heap.size(); }
    bool empty() const { return size() == 0; }

    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (!_inline && _heap.capacity() == 0) {
            _heap.~vector();
            try {
                makeOne(std::forward<Args>(args)...);
            } catch (...) {
                new (&_heap) std::vector<T>();
                throw;
            }
            return _one;
        }
        if (_inline) {
            T made(std::forward<Args>(args)...);
            reserve(4);
            return _heap.emplace_back(std::move(made));
        }
        return _heap.emplace_back(std::forward<Args>(args)...);
    }
    T& back() { return *(end() - 1); }
    // Room for n elements; more than one moves the storage to the heap.
    void reserve(std::size_t n) {
        if (n <= 1)
            return;
        if (!_inline) {
            _heap.reserve(n);
            return;
        }
        std::vector<T> heap;
        heap.reserve(n);
        heap.push_back(std::move(_one));
        _one.~T();
        _inline = false;
        new (&_heap) std::vector<T>(std::move(heap));
    }
    T* erase(T* at) {
        if (_inline) {
            clear();
            return _heap.data();
        }
        const auto i = at - _heap.data();
        _heap.erase(_heap.begin() + i);
        return _heap.data() + i;
    }
    void clear() {
        if (!_inline) {
            _heap.clear();
            return;
        }
        _one.~T();
        _inline = false;
        new (&_heap) std::vector<T>();
    }
    bool operator==(const OneInlineVector& other) const {
        return std::equal(begin(), end(), other.begin(), other.end());
    }

private:
    template <typename... Args>
    void makeOne(Args&&... args) {
        new (&_one) T(std::forward<Args>(args)...);
        _inline = true;
    }
    void destroy() noexcept {
        if (_inline)
            _one.~T();
        else
            _heap.~vector();
    }
    // Leaves other holding an empty vector.
    void takeFrom(OneInlineVector& other) noexcept {
        if (other._inline) {
            makeOne(std::move(other._one));
            other._one.~T();
            other._inline = false;
            new (&other._heap) std::vector<T>();
        } else {
            _inline = false;
            new (&_heap) std::vector<T>(std::move(other._heap));
        }
    }

    union {
        std::vector<T> _heap;
        T _one;
    };
    bool _inline = false;
};

template <typename V, bool kOneInline = false, typename Key = std::string>
class OrderedMap {
public:
    using Entry = std::pair<Key, V>;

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
        if constexpr (!kOneInline)
            if (_entries.capacity() == 0)
                _entries.reserve(4);
        if constexpr (std::is_same_v<Key, std::string>)
            _entries.emplace_back(std::move(key), std::move(value));
        else
            _entries.emplace_back(Key(std::string_view(key)), std::move(value));
        return _entries.back().second;
    }
    // The same for a name already in the key's own form (moved from another map).
    V& set(Key key, V value) requires(!std::is_same_v<Key, std::string>) {
        if (V* v = find(key)) {
            *v = std::move(value);
            return *v;
        }
        if constexpr (!kOneInline)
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
    std::size_t capacity() const { return _entries.capacity(); }
    void clear() { _entries.clear(); }
    bool empty() const { return _entries.empty(); }
    std::size_t size() const { return _entries.size(); }
    auto begin() { return _entries.begin(); }
    auto end() { return _entries.end(); }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }
    bool operator==(const OrderedMap&) const = default;

private:
    std::conditional_t<kOneInline, OneInlineVector<Entry>, std::vector<Entry>> _entries;
};

}  // namespace vennari::sip
