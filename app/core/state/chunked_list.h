// ChunkedList<T>: a list value for immutable states that hold long lists (a conversation of ten
// thousand messages). The elements live in chunks of a few dozen that copies of the list share,
// so copying the list copies only the table of chunks, and an edit copies only the chunk it
// touches; equality skips the chunks two lists share. Reads are those of a vector (size, index,
// iteration); edits are explicit operations, so that reading a list never copies a chunk.
//
// Not thread-safe (as any value edited on one thread): each copy is edited where it lives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace vennari {

template <class T>
class ChunkedList {
    using Chunk = std::vector<T>;
    static constexpr size_t kChunk = 32;

public:
    using value_type = T;
    using size_type = size_t;

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        reference operator*() const { return (*_list->_chunks[_chunk])[_at]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++() {
            if (++_at == _list->_chunks[_chunk]->size()) {
                ++_chunk;
                _at = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            auto copy = *this;
            ++*this;
            return copy;
        }
        const_iterator& operator--() {
            if (_at == 0) {
                --_chunk;
                _at = _list->_chunks[_chunk]->size() - 1;
            } else {
                --_at;
            }
            return *this;
        }
        const_iterator operator--(int) {
            auto copy = *this;
            --*this;
            return copy;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a._chunk == b._chunk && a._at == b._at;
        }

    private:
        friend class ChunkedList;
        const_iterator(const ChunkedList* list, size_t chunk, size_t at)
            : _list(list), _chunk(chunk), _at(at) {}
        const ChunkedList* _list = nullptr;
        size_t _chunk = 0;
        size_t _at = 0;
    };
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    ChunkedList() = default;
    ChunkedList(std::vector<T> items) { assign(std::move(items)); }
    ChunkedList(std::initializer_list<T> items) { assign(std::vector<T>(items)); }
    ChunkedList& operator=(std::vector<T> items) {
        assign(std::move(items));
        return *this;
    }
    ChunkedList& operator=(std::initializer_list<T> items) {
        assign(std::vector<T>(items));
        return *this;
    }

    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    const T& operator[](size_t i) const {
        const auto [chunk, at] = locate(i);
        return (*_chunks[chunk])[at];
    }
    const T& front() const { return _chunks.front()->front(); }
    const T& back() const { return _chunks.back()->back(); }
    const_iterator begin() const { return const_iterator(this, 0, 0); }
    const_iterator end() const { return const_iterator(this, _chunks.size(), 0); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    // The iterator at index `i` (end() for size()).
    const_iterator at(size_t i) const {
        if (i >= _size)
            return end();
        const auto [chunk, at] = locate(i);
        return const_iterator(this, chunk, at);
    }

    std::vector<T> toVector() const {
        std::vector<T> out;
        out.reserve(_size);
        for (const auto& chunk : _chunks)
            out.insert(out.end(), chunk->begin(), chunk->end());
        return out;
    }

    void clear() {
        _chunks.clear();
        _ends.clear();
        _size = 0;
    }
    void push_back(T item) { insert(_size, std::move(item)); }
    // Before index `i` (at the end for size()).
    void insert(size_t i, T item) {
        if (_chunks.empty() || (i == _size && _chunks.back()->size() >= kChunk)) {
            _chunks.push_back(std::make_shared<Chunk>());
            _chunks.back()->reserve(kChunk);
            _ends.push_back(_size);
        }
        size_t chunk = _chunks.size() - 1, at = _chunks.back()->size();
        if (i < _size)
            std::tie(chunk, at) = locate(i);
        Chunk& edited = own(chunk);
        edited.insert(edited.begin() + std::ptrdiff_t(at), std::move(item));
        ++_size;
        if (edited.size() >= 2 * kChunk) {
            auto tail = std::make_shared<Chunk>(std::make_move_iterator(edited.begin() + kChunk),
                                                std::make_move_iterator(edited.end()));
            edited.resize(kChunk);
            _chunks.insert(_chunks.begin() + std::ptrdiff_t(chunk) + 1, std::move(tail));
            _ends.insert(_ends.begin() + std::ptrdiff_t(chunk) + 1, 0);
        }
        reindex(chunk);
    }
    void set(size_t i, T item) {
        const auto [chunk, at] = locate(i);
        own(chunk)[at] = std::move(item);
    }
    void erase(size_t i) {
        const auto [chunk, at] = locate(i);
        Chunk& edited = own(chunk);
        edited.erase(edited.begin() + std::ptrdiff_t(at));
        --_size;
        if (edited.empty()) {
            _chunks.erase(_chunks.begin() + std::ptrdiff_t(chunk));
            _ends.erase(_ends.begin() + std::ptrdiff_t(chunk));
        }
        reindex(chunk);
    }
    // Edits, in place, the elements `pick` holds for; only their chunks are copied.
    template <class Pick, class Edit>
    void updateWhere(Pick pick, Edit edit) {
        for (size_t c = 0; c < _chunks.size(); ++c) {
            const Chunk& chunk = *_chunks[c];
            if (std::none_of(chunk.begin(), chunk.end(), pick))
                continue;
            for (T& item : own(c))
                if (pick(std::as_const(item)))
                    edit(item);
        }
    }
    // Removes the elements `pick` holds for; false when there were none.
    template <class Pick>
    bool eraseWhere(Pick pick) {
        bool any = false;
        for (const auto& chunk : _chunks)
            any = any || std::any_of(chunk->begin(), chunk->end(), pick);
        if (!any)
            return false;
        auto items = toVector();
        std::erase_if(items, pick);
        assign(std::move(items));
        return true;
    }

    // How many leading elements the two lists have equal; shared chunks count without a look.
    size_t commonPrefix(const ChunkedList& other) const {
        size_t n = 0, ca = 0, cb = 0, ia = 0, ib = 0;
        while (ca < _chunks.size() && cb < other._chunks.size()) {
            const Chunk& x = *_chunks[ca];
            const Chunk& y = *other._chunks[cb];
            if (ia == 0 && ib == 0 && &x == &y) {
                n += x.size();
                ++ca, ++cb;
                continue;
            }
            if (!(x[ia] == y[ib]))
                break;
            ++n;
            if (++ia == x.size())
                ++ca, ia = 0;
            if (++ib == y.size())
                ++cb, ib = 0;
        }
        return n;
    }

    friend bool operator==(const ChunkedList& a, const ChunkedList& b) {
        if (a._size != b._size)
            return false;
        size_t ca = 0, cb = 0, ia = 0, ib = 0;
        while (ca < a._chunks.size()) {
            const Chunk& x = *a._chunks[ca];
            const Chunk& y = *b._chunks[cb];
            if (ia == 0 && ib == 0 && &x == &y) {
                ++ca, ++cb;  // shared: equal without a look
                continue;
            }
            if (!(x[ia] == y[ib]))
                return false;
            if (++ia == x.size())
                ++ca, ia = 0;
            if (++ib == y.size())
                ++cb, ib = 0;
        }
        return true;
    }

private:
    void assign(std::vector<T> items) {
        clear();
        _size = items.size();
        for (size_t from = 0; from < items.size(); from += kChunk) {
            const size_t to = std::min(items.size(), from + kChunk);
            _chunks.push_back(std::make_shared<Chunk>(std::make_move_iterator(items.begin() + from),
                                                      std::make_move_iterator(items.begin() + to)));
            _ends.push_back(to);
        }
    }
    // (chunk, index inside it) of element `i`.
    std::pair<size_t, size_t> locate(size_t i) const {
        const size_t chunk =
            size_t(std::upper_bound(_ends.begin(), _ends.end(), i) - _ends.begin());
        return {chunk, i - (chunk == 0 ? 0 : _ends[chunk - 1])};
    }
    // The chunk, copied first when another list shares it.
    Chunk& own(size_t chunk) {
        if (_chunks[chunk].use_count() > 1)
            _chunks[chunk] = std::make_shared<Chunk>(*_chunks[chunk]);
        return *_chunks[chunk];
    }
    void reindex(size_t from) {
        size_t end = from == 0 ? 0 : _ends[from - 1];
        for (size_t c = from; c < _chunks.size(); ++c)
            _ends[c] = end += _chunks[c]->size();
    }

    std::vector<std::shared_ptr<Chunk>> _chunks;
    std::vector<size_t> _ends;  // one past each chunk's last index
    size_t _size = 0;
};

}  // namespace vennari
