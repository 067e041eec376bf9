// A value of the session description map: null, integer, text, list, or map from text to
// value. Maps keep insertion order (the order of the parsed lines) and are small, so they are
// flat arrays with linear look-up.
//
// Why not nlohmann::ordered_json: it puts every text and every container in its own heap block
// and destroys through a side stack, which costs more than the parse itself; this type keeps
// short texts inline and each container in one block, which a parse plus write of a WebRTC offer
// needs to stay within its budget. toJson/fromJson convert at the edges (logs, tests).
//
// A plain value: copies are deep, no sharing, no thread affinity.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vennari::sdp_transform {

// Keys are compared often and are short: bytes without a library call. The parser's keys are
// views of the line table's names, so a look-up by a table name mostly meets the same bytes.
inline bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    if (a.data() == b.data())
        return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// A map key: text that lives as long as the process, held by the address of a view of it, so
// that a map member spends 8 bytes on its key. The keys the parser stores are the line table's
// own views; any other key is copied once into a process-wide pool, so a key costs no
// allocation per map and compares without owning a copy.
class Key {
public:
    Key(std::string_view text);  // pooled
    Key(const char* text) : Key(std::string_view(text)) {}
    Key(const std::string& text) : Key(std::string_view(text)) {}
    // For a view of static storage whose text is of static storage too (the line table's names):
    // no pooling. The view itself is kept, so a temporary one is refused.
    static Key fromStatic(const std::string_view& stored) { return Key(&stored); }
    static Key fromStatic(const std::string_view&&) = delete;

    std::string_view view() const { return *_text; }
    operator std::string_view() const { return *_text; }
    bool operator==(const Key& other) const {
        return _text == other._text || sameKey(*_text, *other._text);
    }
    bool operator==(std::string_view other) const { return sameKey(*_text, other); }

private:
    explicit Key(const std::string_view* stored) : _text(stored) {}
    const std::string_view* _text;
};

// A growable array in one heap block that also holds its size and capacity, so the handle is
// one pointer: a value holding a list or map stays 16 bytes. Only what the callers use of
// std::vector, with the same meaning; iterators are pointers.
template <class T>
class Seq {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    Seq() = default;
    Seq(const Seq& other) {
        reserve(other.size());
        try {
            for (const T& item : other)
                new (end()) T(item), ++_block->size;
        } catch (...) {
            release();
            throw;
        }
    }
    Seq(Seq&& other) noexcept : _block(std::exchange(other._block, nullptr)) {}
    Seq& operator=(const Seq& other) {
        if (this != &other) {
            Seq copy(other);
            std::swap(_block, copy._block);
        }
        return *this;
    }
    Seq& operator=(Seq&& other) noexcept {
        if (this != &other) {
            release();
            _block = std::exchange(other._block, nullptr);
        }
        return *this;
    }
    ~Seq() { release(); }

    std::size_t size() const { return _block ? _block->size : 0; }
    std::size_t capacity() const { return _block ? _block->capacity : 0; }
    bool empty() const { return size() == 0; }
    T* data() { return _block ? reinterpret_cast<T*>(_block + 1) : nullptr; }
    const T* data() const { return _block ? reinterpret_cast<const T*>(_block + 1) : nullptr; }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[size() - 1]; }
    const T& back() const { return data()[size() - 1]; }

    void reserve(std::size_t capacity) {
        if (capacity > this->capacity())
            moveTo(allocate(capacity));
    }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        const std::size_t n = size();
        if (n < capacity()) {
            T* item = new (data() + n) T(std::forward<Args>(args)...);
            ++_block->size;
            return *item;
        }
        // The new item first: the arguments may refer to an item of this array.
        Block* grown = allocate(n == 0 ? 1 : 2 * n);
        T* item;
        try {
            item = new (reinterpret_cast<T*>(grown + 1) + n) T(std::forward<Args>(args)...);
        } catch (...) {
            ::operator delete(grown);
            throw;
        }
        moveTo(grown);
        ++_block->size;
        return *item;
    }
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    T* erase(const T* first, const T* last) {
        T* to = begin() + (first - begin());
        T* from = begin() + (last - begin());
        if (to == from)
            return to;
        T* out = std::move(from, end(), to);
        for (T* p = out; p != end(); ++p)
            p->~T();
        _block->size = static_cast<std::uint32_t>(out - begin());
        return to;
    }
    T* erase(const T* at) { return erase(at, at + 1); }
    void clear() {
        if (_block) {
            std::destroy(begin(), end());
            _block->size = 0;
        }
    }

    friend bool operator==(const Seq& a, const Seq& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    struct alignas(T) Block {
        std::uint32_t size;
        std::uint32_t capacity;
    };
    static_assert(sizeof(Block) % alignof(T) == 0);

    static Block* allocate(std::size_t capacity) {
        auto* block = static_cast<Block*>(::operator new(sizeof(Block) + capacity * sizeof(T)));
        block->size = 0;
        block->capacity = static_cast<std::uint32_t>(capacity);
        return block;
    }
    // Moves the items into `grown` (of larger capacity, holding none yet) and frees the old block.
    void moveTo(Block* grown) {
        T* to = reinterpret_cast<T*>(grown + 1);
        if (_block) {
            for (T& item : *this) {
                new (to++) T(std::move(item));
                item.~T();
            }
            grown->size = _block->size;
            ::operator delete(_block);
        }
        _block = grown;
    }
    void release() {
        if (_block) {
            std::destroy(begin(), end());
            ::operator delete(_block);
            _block = nullptr;
        }
    }

    Block* _block = nullptr;
};

class Value;
using List = Seq<Value>;
using Member = std::pair<Key, Value>;
using Map = Seq<Member>;

// 16 bytes: a text of up to 15 bytes is kept in the value itself, a longer one in a block of
// its own size; an integer in place; a list or map as the one pointer of its Seq.
class Value {
public:
    enum class Kind : std::uint8_t { Null, Integer, Text, List, Map };

    Value() noexcept {}
    Value(std::nullptr_t) noexcept {}
    Value(std::int64_t i) : _tag(Tag::IntegerTag) { std::memcpy(_raw, &i, sizeof i); }
    Value(int i) : Value(std::int64_t{i}) {}
    Value(std::string_view text) { setText(text); }
    Value(const std::string& text) : Value(std::string_view(text)) {}
    Value(const char* text) : Value(std::string_view(text)) {}
    Value(List list) : _tag(Tag::ListTag) { new (_raw) List(std::move(list)); }
    Value(Map map) : _tag(Tag::MapTag) { new (_raw) Map(std::move(map)); }
    Value(const Value& other);
    Value(Value&& other) noexcept { takeFrom(other); }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            reset();
            takeFrom(other);
        }
        return *this;
    }
    ~Value() { reset(); }

    static Value map(std::size_t capacity = 0);
    static Value list(std::size_t capacity = 0);

    // The tags below InlineText are the kinds' own numbers.
    Kind kind() const { return _tag >= Tag::InlineTextTag ? Kind::Text : static_cast<Kind>(_tag); }
    bool isNull() const { return _tag == Tag::NullTag; }
    bool isInteger() const { return _tag == Tag::IntegerTag; }
    bool isText() const { return _tag >= Tag::InlineTextTag || _tag == Tag::HeapTextTag; }
    bool isList() const { return _tag == Tag::ListTag; }
    bool isMap() const { return _tag == Tag::MapTag; }

    // Typed access; calling the wrong one is a programming error (std::bad_variant_access).
    // The text is the value's own: a view of it lasts while the value holds it unchanged.
    std::int64_t integer() const {
        if (!isInteger())
            throw std::bad_variant_access();
        std::int64_t i;
        std::memcpy(&i, _raw, sizeof i);
        return i;
    }
    std::string_view text() const {
        if (_tag >= Tag::InlineTextTag)
            return {_raw, static_cast<std::size_t>(_tag - Tag::InlineTextTag)};
        if (_tag != Tag::HeapTextTag)
            throw std::bad_variant_access();
        return {heapText(), heapSize()};
    }
    // For a text kept in the value: its first byte, with 16 bytes readable from it (for the
    // writer's fixed-size copies); null for any other value.
    const char* paddedText() const { return _tag >= Tag::InlineTextTag ? _raw : nullptr; }
    const List& items() const {
        return *std::launder(reinterpret_cast<const List*>(checked(Tag::ListTag)));
    }
    List& items() { return *std::launder(reinterpret_cast<List*>(checked(Tag::ListTag))); }
    const Map& members() const {
        return *std::launder(reinterpret_cast<const Map*>(checked(Tag::MapTag)));
    }
    Map& members() { return *std::launder(reinterpret_cast<Map*>(checked(Tag::MapTag))); }

    // Map access. `find` gives null for a key the map lacks (and for a value that is no map).
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // `find`, trying the member at `hint` first: the parser stores a line's captures in the
    // order of the entry's names, so the caller that knows a name's index finds it at once.
    const Value* findAt(std::size_t hint, std::string_view key) const {
        if (const Map* m = isMap() ? &members() : nullptr;
            m != nullptr && hint < m->size() && sameKey((*m)[hint].first, key))
            return &(*m)[hint].second;
        return find(key);
    }
    // The value under `key`, or a null value when there is none.
    const Value& get(std::string_view key) const;
    // Stores under `key`, replacing an earlier value in its place; a null value becomes a map.
    Value& set(Key key, Value value);
    // The value under `key`, inserted as null when absent; a null value becomes a map.
    Value& operator[](Key key);
    bool erase(std::string_view key);

    // List access; `push` turns a null value into a list.
    Value& push(Value value);
    std::size_t size() const;

    // Replace the value in place (no temporary Value).
    void assignText(std::string_view text);
    void assignInteger(std::int64_t i) {
        reset();
        _tag = Tag::IntegerTag;
        std::memcpy(_raw, &i, sizeof i);
    }

    bool operator==(const Value& other) const;
    bool operator==(std::string_view text) const { return isText() && this->text() == text; }
    bool operator==(const char* text) const { return *this == std::string_view(text); }
    bool operator==(std::int64_t i) const { return isInteger() && integer() == i; }
    bool operator==(int i) const { return *this == std::int64_t{i}; }

    // The text a line shows for the value: text as is, integers in decimal, "null" for null,
    // JSON for lists and maps.
    std::string toText() const;

    nlohmann::ordered_json toJson() const;
    // Integers, texts, null, lists and objects convert; booleans and reals become their JSON text.
    static Value fromJson(const nlohmann::ordered_json& json);

private:
    // Inline text is InlineText plus its length.
    enum Tag : std::uint8_t {
        NullTag,
        IntegerTag,
        HeapTextTag,
        ListTag,
        MapTag,
        InlineTextTag = 16
    };
    static constexpr std::size_t kInline = 15;

    const char* checked(Tag tag) const {
        if (_tag != tag)
            throw std::bad_variant_access();
        return _raw;
    }
    char* checked(Tag tag) {
        if (_tag != tag)
            throw std::bad_variant_access();
        return _raw;
    }
    // Only on a null value.
    void setText(std::string_view text);
    void takeFrom(Value& other) noexcept;
    void reset() noexcept {
        if (_tag >= Tag::HeapTextTag && _tag < Tag::InlineTextTag)
            destroy();
        _tag = Tag::NullTag;
    }
    void destroy() noexcept;

    const char* heapText() const {
        const char* text;
        std::memcpy(&text, _raw, sizeof text);
        return text;
    }
    std::uint32_t heapSize() const {
        std::uint32_t size;
        std::memcpy(&size, _raw + sizeof(const char*), sizeof size);
        return size;
    }

    // Integer, heap text (pointer, then 32-bit size), inline text, or a List or Map object.
    alignas(8) char _raw[kInline];
    Tag _tag = Tag::NullTag;
};
static_assert(sizeof(Value) == 16);

}  // namespace vennari::sdp_transform
