/*
 * Holds the out-of-line parts of the tagged 16-byte value and the process-wide pool behind its
 * keys. The tag says how the raw bytes are to be read, so the code here fills the bytes first and
 * sets the tag last. Copying builds a deep second value, while moving hands the block over and
 * leaves the source null. `set` and `operator[]` look a key up before they append, so they add no
 * duplicates, and the JSON conversions handle nested lists and maps by recursion.
 */
#include "app/sip/sdp_transform/sdp_value.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace vennari::sdp_transform {

// Finds the text in a pool shared by all threads, hence the lock, and adds it on first use.
// Nothing is removed from the pool, so each distinct text passed here stays in memory.
Key::Key(std::string_view text) {
    static std::mutex mutex;
    // Nodes never move, so neither the texts (inline ones included) nor their views do.
    static std::unordered_map<std::string, std::string_view> pool;
    const std::lock_guard lock(mutex);
    const auto [it, added] = pool.try_emplace(std::string(text));
    // A new node starts with an empty view. It must refer to the node's own string, not to the
    // argument, whose bytes may go away. A second key for "rtp" finds the same node, so the two
    // compare equal by address.
    if (added)
        it->second = it->first;
    _text = &it->second;
}

// The new value is still null while this runs, which setText requires and which lets the null case
// return at once.
Value::Value(const Value& other) {
    switch (other._tag) {
        case Tag::NullTag:
            return;
        case Tag::HeapTextTag:
            setText(other.text());
            return;
        case Tag::ListTag:
            new (_raw) List(other.items());
            break;
        case Tag::MapTag:
            new (_raw) Map(other.members());
            break;
        default:  // integer, inline text
            std::memcpy(_raw, other._raw, kInline);
            break;
    }
    _tag = other._tag;
}

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // The copy is complete before the old contents go, so a failed allocation leaves this
        // value as it was, and `other` may be an item inside it.
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Expects this value to own nothing, as after reset: whatever it held would be overwritten without
// being freed.
void Value::takeFrom(Value& other) noexcept {
    switch (other._tag) {
        case Tag::NullTag:
            return;
        case Tag::ListTag:
            new (_raw) List(std::move(other.items()));
            other.items().~List();
            break;
        case Tag::MapTag:
            new (_raw) Map(std::move(other.members()));
            other.members().~Map();
            break;
        default:  // integer, heap text (the pointer changes hands), inline text
            std::memcpy(_raw, other._raw, kInline);
            break;
    }
    _tag = other._tag;
    // A null source frees nothing later. With its old tag, a heap text would be deleted by both
    // values.
    other._tag = Tag::NullTag;
}

// Leaves the tag as it is, so the caller must change it before the value is used again; reset does
// so right after.
void Value::destroy() noexcept {
    switch (_tag) {
        case Tag::HeapTextTag:
            ::operator delete(const_cast<char*>(heapText()));
            break;
        case Tag::ListTag:
            items().~List();
            break;
        case Tag::MapTag:
            members().~Map();
            break;
        default:
            break;
    }
}

void Value::setText(std::string_view text) {
    if (text.size() <= kInline) {
        if (!text.empty())  // an empty view may have no data pointer
            std::memcpy(_raw, text.data(), text.size());
        // The length lives in the tag: "audio" gives 16 + 5 = 21, and text() subtracts 16 again.
        // An empty text gets 16, so it stays distinct from null.
        _tag = static_cast<Tag>(Tag::InlineTextTag + text.size());
        return;
    }
    // The length of a heap text is stored in 32 bits. Throwing here leaves the value null.
    if (text.size() > UINT32_MAX)
        throw std::length_error("sdp_transform::Value: text too long");
    auto* copy = static_cast<char*>(::operator new(text.size()));
    std::memcpy(copy, text.data(), text.size());
    const auto size = static_cast<std::uint32_t>(text.size());
    // The pointer goes first and the size right behind it, the layout heapText and heapSize read
    // back. Both fit in the raw bytes, so takeFrom can move them with one memcpy.
    std::memcpy(_raw, &copy, sizeof copy);
    std::memcpy(_raw + sizeof copy, &size, sizeof size);
    _tag = Tag::HeapTextTag;
}

void Value::assignText(std::string_view text) {
    // The text may be this value's own: copied before the old one goes.
    Value copy(text);
    *this = std::move(copy);
}

// Lists and maps compare item by item in order, so two maps with the same members in a different
// order are unequal.
bool Value::operator==(const Value& other) const {
    const Kind k = kind();
    if (k != other.kind())
        return false;
    switch (k) {
        case Kind::Null:
            return true;
        case Kind::Integer:
            return integer() == other.integer();
        case Kind::Text:
            return text() == other.text();
        case Kind::List:
            return items() == other.items();
        case Kind::Map:
            return members() == other.members();
    }
    return false;
}

// The result is an empty map rather than null even for capacity 0, where nothing is allocated.
Value Value::map(std::size_t capacity) {
    Map m;
    m.reserve(capacity);
    return Value(std::move(m));
}

Value Value::list(std::size_t capacity) {
    List l;
    l.reserve(capacity);
    return Value(std::move(l));
}

// The pointer lasts until the map grows, loses a member or is replaced.
const Value* Value::find(std::string_view key) const {
    if (!isMap())
        return nullptr;
    for (const Member& m : members())
        if (sameKey(m.first, key))
            return &m.second;
    return nullptr;
}

Value* Value::find(std::string_view key) {
    return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

const Value& Value::get(std::string_view key) const {
    // One shared null serves every miss, so a look-up neither inserts nor allocates.
    static const Value kNull;
    const Value* v = find(key);
    return v != nullptr ? *v : kNull;
}

// On a value that is neither null nor a map, find gives null and members() then throws
// std::bad_variant_access. The returned reference ends with the map's next growth.
Value& Value::set(Key key, Value value) {
    if (isNull())
        *this = Value(Map{});
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    Map& m = members();
    m.emplace_back(key, std::move(value));
    return m.back().second;
}

Value& Value::operator[](Key key) {
    if (isNull())
        *this = Value(Map{});
    if (Value* existing = find(key))
        return *existing;
    Map& m = members();
    m.emplace_back(key, Value());
    return m.back().second;
}

// Later members move down one place, so the order of the rest is kept and pointers to them no
// longer fit.
bool Value::erase(std::string_view key) {
    if (!isMap())
        return false;
    Map& m = members();
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (it->first == key) {
            m.erase(it);
            return true;
        }
    }
    return false;
}

// Taking the item by value allows pushing a copy of one of the list's own items. Integers, texts
// and maps throw from items().
Value& Value::push(Value value) {
    if (isNull())
        *this = Value(List{});
    List& l = items();
    l.push_back(std::move(value));
    return l.back();
}

// Counts items or members; a text gives 0, not its length.
std::size_t Value::size() const {
    if (isList())
        return items().size();
    if (isMap())
        return members().size();
    return 0;
}

std::string Value::toText() const {
    switch (kind()) {
        case Kind::Text:
            return std::string(text());
        case Kind::Integer: {
            // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so to_chars
            // cannot run out of room.
            char buffer[24];
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, integer());
            return std::string(buffer, r.ptr);
        }
        case Kind::Null:
            return "null";
        default:
            return toJson().dump();
    }
}

nlohmann::ordered_json Value::toJson() const {
    using Json = nlohmann::ordered_json;
    switch (kind()) {
        case Kind::Null:
            return nullptr;
        case Kind::Integer:
            return integer();
        case Kind::Text:
            return std::string(text());
        case Kind::List: {
            Json out = Json::array();
            for (const Value& v : items())
                out.push_back(v.toJson());
            return out;
        }
        case Kind::Map: {
            Json out = Json::object();
            for (const Member& m : members())
                out[std::string(m.first.view())] = m.second.toJson();
            return out;
        }
    }
    return nullptr;
}

Value Value::fromJson(const nlohmann::ordered_json& json) {
    switch (json.type()) {
        case nlohmann::ordered_json::value_t::null:
            return Value();
        case nlohmann::ordered_json::value_t::number_integer:
            return Value(json.get<std::int64_t>());
        case nlohmann::ordered_json::value_t::number_unsigned:
            return Value(static_cast<std::int64_t>(json.get<std::uint64_t>()));
        case nlohmann::ordered_json::value_t::string:
            return Value(json.get<std::string>());
        case nlohmann::ordered_json::value_t::array: {
            Value out = list(json.size());
            for (const auto& v : json)
                out.push(fromJson(v));
            return out;
        }
        case nlohmann::ordered_json::value_t::object: {
            Value out = map(json.size());
            for (const auto& [k, v] : json.items())
                out.set(k, fromJson(v));
            return out;
        }
        default:
            // A true becomes the text "true" and 1.5 the text "1.5", so toJson later gives strings
            // for them.
            return Value(json.dump());
    }
}

}  // namespace vennari::sdp_transform
