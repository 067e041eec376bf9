// A value of the session description map: null, integer, text, list, or map from text to
// value. Maps keep insertion order (the order of the parsed lines) and are small, so they are
// flat vectors with linear look-up.
//
// Why not nlohmann::ordered_json: it puts every text and every container in its own heap block
// and destroys through a side stack, which costs more than the parse itself; this type keeps
// short texts inline and each container in one block, which a parse plus write of a WebRTC offer
// needs to stay within its budget. toJson/fromJson convert at the edges (logs, tests).
//
// A plain value: copies are deep, no sharing, no thread affinity.
#pragma once

#include <cstdint>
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

class Value;
using List = std::vector<Value>;
using Member = std::pair<Key, Value>;
using Map = std::vector<Member>;

class Value {
public:
    enum class Kind : std::uint8_t { Null, Integer, Text, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(std::int64_t i) : _v(i) {}
    Value(int i) : _v(std::int64_t{i}) {}
    Value(std::string text) : _v(std::move(text)) {}
    Value(std::string_view text) : _v(std::in_place_type<std::string>, text) {}
    Value(const char* text) : _v(std::string(text)) {}
    Value(List list) : _v(std::move(list)) {}
    Value(Map map) : _v(std::move(map)) {}

    static Value map(std::size_t capacity = 0);
    static Value list(std::size_t capacity = 0);

    Kind kind() const { return static_cast<Kind>(_v.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isText() const { return kind() == Kind::Text; }
    bool isList() const { return kind() == Kind::List; }
    bool isMap() const { return kind() == Kind::Map; }

    // Typed access; calling the wrong one is a programming error (std::bad_variant_access).
    std::int64_t integer() const { return std::get<std::int64_t>(_v); }
    const std::string& text() const { return std::get<std::string>(_v); }
    const List& items() const { return std::get<List>(_v); }
    List& items() { return std::get<List>(_v); }
    const Map& members() const { return std::get<Map>(_v); }
    Map& members() { return std::get<Map>(_v); }

    // Map access. `find` gives null for a key the map lacks (and for a value that is no map).
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // `find`, trying the member at `hint` first: the parser stores a line's captures in the
    // order of the entry's names, so the caller that knows a name's index finds it at once.
    const Value* findAt(std::size_t hint, std::string_view key) const {
        if (const Map* m = std::get_if<Map>(&_v);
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
    void assignText(std::string_view text) { _v.emplace<std::string>(text); }
    void assignInteger(std::int64_t i) { _v.emplace<std::int64_t>(i); }

    bool operator==(const Value& other) const = default;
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
    std::variant<std::monostate, std::int64_t, std::string, List, Map> _v;
};

}  // namespace vennari::sdp_transform
