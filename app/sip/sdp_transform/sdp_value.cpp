#include "app/sip/sdp_transform/sdp_value.h"

#include <charconv>
#include <mutex>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace vennari::sdp_transform {

Key::Key(std::string_view text) {
    static std::mutex mutex;
    // Nodes never move, so neither the texts (inline ones included) nor their views do.
    static std::unordered_map<std::string, std::string_view> pool;
    const std::lock_guard lock(mutex);
    const auto [it, added] = pool.try_emplace(std::string(text));
    if (added)
        it->second = it->first;
    _text = &it->second;
}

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
    static const Value kNull;
    const Value* v = find(key);
    return v != nullptr ? *v : kNull;
}

Value& Value::set(Key key, Value value) {
    if (isNull())
        _v = Map{};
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
        _v = Map{};
    if (Value* existing = find(key))
        return *existing;
    Map& m = members();
    m.emplace_back(key, Value());
    return m.back().second;
}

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

Value& Value::push(Value value) {
    if (isNull())
        _v = List{};
    List& l = items();
    l.push_back(std::move(value));
    return l.back();
}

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
            return text();
        case Kind::Integer: {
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
            return text();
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
            return Value(json.dump());
    }
}

}  // namespace vennari::sdp_transform
