/*
 * Converts `EncodableValue` trees to and from tagged bytes, and frames method calls and replies on
 * top of them. `write` recurses over a value and appends a tag, a size where needed, padding and
 * payload; `Reader::value` undoes the same steps with a bounds check before each advance. Padding
 * is counted from the start of the buffer, so writer and reader must agree on where the message
 * begins. The public functions wrap these two: a call is a name and an argument value back to
 * back, a reply starts with one envelope byte, and an empty reply means "not implemented".
 */
#include "platform/channels/standard_codec.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace vennari::channels {
namespace {

// These numbers are the bytes on the wire, so they cannot be renumbered. They are not the
// variant's indices: int32_t is alternative 2 but tag 3, and bool takes two tags because its value
// travels in the tag itself.
enum Tag : uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kLargeInt = 5,  // obsolete textual big integer; never written, rejected when read
    kFloat64 = 6,
    kString = 7,
    kUInt8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

// Nesting deeper than this is refused rather than recursed into: outside bytes must not be
// able to exhaust the stack.
constexpr int kMaxDepth = 128;

template <class T>
void putScalar(Bytes& out, T value) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));  // the format is little-endian, as are our targets
    out.insert(out.end(), raw, raw + sizeof(T));
}

// Sizes below 254 take one byte; 254 and 255 are markers for a 16-bit or 32-bit size that follows.
// So 253 is the single byte 253, 254 becomes 254, 254, 0, and 300 becomes 254, 44, 1.
void putSize(Bytes& out, size_t size) {
    if (size < 254) {
        out.push_back(static_cast<uint8_t>(size));
    } else if (size <= 0xffff) {
        out.push_back(254);
        putScalar<uint16_t>(out, static_cast<uint16_t>(size));
    } else {
        out.push_back(255);
        putScalar<uint32_t>(out, static_cast<uint32_t>(size));
    }
}

// Pads relative to the start of `out`, not of the current value. A double encoded alone has its
// tag at offset 0, seven zero bytes, then its payload at 8; behind a reply envelope the tag sits
// at 1 and only six zeros follow.
void align(Bytes& out, size_t alignment) {
    while (out.size() % alignment != 0)
        out.push_back(0);
}

template <class T>
void putArray(Bytes& out, uint8_t tag, const std::vector<T>& items, size_t alignment) {
    out.push_back(tag);
    // Counts elements, not bytes. The padding after it is written for an empty list too, since
    // `Reader::array` skips it before looking at the count.
    putSize(out, items.size());
    if (alignment > 1)
        align(out, alignment);
    if (!items.empty()) {
        const auto* raw = reinterpret_cast<const uint8_t*>(items.data());
        out.insert(out.end(), raw, raw + items.size() * sizeof(T));
    }
}

void write(Bytes& out, const EncodableValue& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out.push_back(kNull);
            } else if constexpr (std::is_same_v<T, bool>) {
                out.push_back(v ? kTrue : kFalse);
            } else if constexpr (std::is_same_v<T, int32_t>) {
                // The stored kind decides the tag, not the magnitude: an int64_t holding 5 still
                // goes out as nine bytes.
                out.push_back(kInt32);
                putScalar(out, v);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                out.push_back(kInt64);
                putScalar(out, v);
            } else if constexpr (std::is_same_v<T, double>) {
                out.push_back(kFloat64);
                align(out, 8);
                putScalar(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out.push_back(kString);
                putSize(out, v.size());
                // The size is in bytes; there is no terminator, no padding and no check of the
                // text's encoding.
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
                putArray(out, kUInt8List, v, 1);
            } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
                putArray(out, kInt32List, v, 4);
            } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
                putArray(out, kInt64List, v, 8);
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                putArray(out, kFloat64List, v, 8);
            } else if constexpr (std::is_same_v<T, std::vector<float>>) {
                putArray(out, kFloat32List, v, 4);
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                out.push_back(kList);
                putSize(out, v.size());
                for (const auto& item : v)
                    write(out, item);
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                out.push_back(kMap);
                putSize(out, v.size());
                // Entries go out in the map's key order, whatever order they were inserted in.
                for (const auto& [key, item] : v) {
                    write(out, key);
                    write(out, item);
                }
            }
        },
        value.variant());
}

// Bounds-checked reader over outside bytes. Every failure sets `error` and stops.
class Reader {
public:
    explicit Reader(ByteView bytes) : _bytes(bytes) {}

    bool failed() const { return !_error.empty(); }
    const std::string& error() const { return _error; }
    bool atEnd() const { return _pos == _bytes.size(); }
    size_t remaining() const { return _bytes.size() - _pos; }

    // Keeps the first error only. The offset is where reading stopped, which may be past the
    // culprit: a message of the single byte 99 reports "unknown type tag 99 at byte 1".
    void fail(std::string why) {
        if (_error.empty())
            _error = std::move(why) + " at byte " + std::to_string(_pos);
    }

    bool byte(uint8_t& out) {
        // `fail` returns nothing; the comma operator makes the whole expression yield false.
        if (remaining() < 1)
            return fail("unexpected end of message"), false;
        out = _bytes[_pos++];
        return true;
    }

    template <class T>
    bool scalar(T& out) {
        if (remaining() < sizeof(T))
            return fail("unexpected end of message"), false;
        // Copied rather than cast, because the offset need not suit T: a top-level int32_t starts
        // at byte 1, right after its tag.
        std::memcpy(&out, _bytes.data() + _pos, sizeof(T));
        _pos += sizeof(T);
        return true;
    }

    bool size(size_t& out) {
        uint8_t first = 0;
        if (!byte(first))
            return false;
        // Longer forms than necessary are accepted: 254, 5, 0 reads as 5, although `putSize` would
        // write just 5.
        if (first < 254) {
            out = first;
        } else if (first == 254) {
            uint16_t v = 0;
            if (!scalar(v))
                return false;
            out = v;
        } else {
            uint32_t v = 0;
            if (!scalar(v))
                return false;
            out = v;
        }
        return true;
    }

    bool alignTo(size_t alignment) {
        // The outer modulo turns a full step into none: at position 1 with alignment 8 the padding
        // is 7, at position 8 it is (8 - 0) % 8 = 0. The skipped bytes are not inspected.
        size_t padding = (alignment - _pos % alignment) % alignment;
        if (remaining() < padding)
            return fail("unexpected end of message"), false;
        _pos += padding;
        return true;
    }

    template <class T>
    bool array(std::vector<T>& out, size_t alignment) {
        size_t count = 0;
        if (!size(count))
            return false;
        if (alignment > 1 && !alignTo(alignment))
            return false;
        // Checked before `resize`, so a false count cannot force a huge allocation. Dividing,
        // rather than multiplying `count`, keeps the test from overflowing.
        if (count > remaining() / sizeof(T))
            return fail("list longer than message"), false;
        out.resize(count);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (count)
            std::memcpy(out.data(), _bytes.data() + _pos, count * sizeof(T));
        _pos += count * sizeof(T);
        return true;
    }

    // Reads one value of any kind, recursing for lists and maps. On failure it returns false and
    // leaves `out` as it was, because `out` is assigned only once the value is complete.
    bool value(EncodableValue& out, int depth) {
        // The outermost value has depth 0, so depths 0 to 128 pass: 129 lists inside one another
        // are accepted if the innermost is empty, and a further level is refused.
        if (depth > kMaxDepth)
            return fail("nesting too deep"), false;
        uint8_t tag = 0;
        if (!byte(tag))
            return false;
        switch (tag) {
            case kNull:
                out = EncodableValue();
                return true;
            case kTrue:
                out = true;
                return true;
            case kFalse:
                out = false;
                return true;
            case kInt32: {
                int32_t v = 0;
                if (!scalar(v))
                    return false;
                out = v;
                return true;
            }
            case kInt64: {
                int64_t v = 0;
                if (!scalar(v))
                    return false;
                out = v;
                return true;
            }
            case kFloat64: {
                double v = 0;
                if (!alignTo(8) || !scalar(v))
                    return false;
                out = v;
                return true;
            }
            case kString: {
                size_t n = 0;
                if (!size(n))
                    return false;
                if (n > remaining())
                    return fail("string longer than message"), false;
                out = std::string(reinterpret_cast<const char*>(_bytes.data() + _pos), n);
                _pos += n;
                return true;
            }
            case kUInt8List:
                return arrayValue<uint8_t>(out, 1);
            case kInt32List:
                return arrayValue<int32_t>(out, 4);
            case kInt64List:
                return arrayValue<int64_t>(out, 8);
            case kFloat64List:
                return arrayValue<double>(out, 8);
            case kFloat32List:
                return arrayValue<float>(out, 4);
            case kList: {
                size_t n = 0;
                if (!size(n))
                    return false;
                if (n > remaining())
                    return fail("list longer than message"), false;  // >= 1 byte each
                EncodableList list;
                // The check above limits `n` to the number of bytes left, which also limits this
                // reservation.
                list.reserve(n);
                for (size_t i = 0; i < n; ++i) {
                    EncodableValue item;
                    if (!value(item, depth + 1))
                        return false;
                    list.push_back(std::move(item));
                }
                out = std::move(list);
                return true;
            }
            case kMap: {
                size_t n = 0;
                if (!size(n))
                    return false;
                // An entry needs at least a key tag and a value tag. With 5 bytes left, 5 / 2 = 2,
                // so a count of 3 is refused at once.
                if (n > remaining() / 2)
                    return fail("map longer than message"), false;
                EncodableMap map;
                for (size_t i = 0; i < n; ++i) {
                    EncodableValue key, item;
                    // The left operand runs first, so the key is read before its value, as `write`
                    // lays them out.
                    if (!value(key, depth + 1) || !value(item, depth + 1))
                        return false;
                    // A repeated key keeps its last value, so the map can end up with fewer than
                    // `n` entries.
                    map.insert_or_assign(std::move(key), std::move(item));
                }
                out = std::move(map);
                return true;
            }
            // Has its own case so that the error names the cause instead of reporting an unknown
            // tag.
            case kLargeInt:
                return fail("unsupported large integer"), false;
            default:
                return fail("unknown type tag " + std::to_string(tag)), false;
        }
    }

private:
    template <class T>
    bool arrayValue(EncodableValue& out, size_t alignment) {
        // T selects the variant alternative: the moved vector must be exactly one of the typed
        // lists `EncodableVariant` holds.
        std::vector<T> items;
        if (!array(items, alignment))
            return false;
        out = std::move(items);
        return true;
    }

    ByteView _bytes;
    // Never exceeds the size of `_bytes`, because each advance is checked first; otherwise the
    // subtraction in `remaining()` would wrap.
    size_t _pos = 0;
    std::string _error;
};

}  // namespace

namespace StandardMessageCodec {

// Appends to `out`. Bytes already there count towards the padding, so the result must be read from
// the start of the same buffer.
void encodeInto(const EncodableValue& value, Bytes& out) {
    write(out, value);
}

Bytes encode(const EncodableValue& value) {
    Bytes out;
    write(out, value);
    return out;
}

// The input must hold exactly one value. Empty input is an error here, since even null takes a tag
// byte, whereas `decodeReply` gives it a meaning.
Decoded<EncodableValue> decode(ByteView bytes) {
    Reader reader(bytes);
    EncodableValue value;
    if (!reader.value(value, 0))
        return {std::nullopt, reader.error()};
    if (!reader.atEnd())
        return {std::nullopt, "trailing bytes after value"};
    return {std::move(value), {}};
}

}  // namespace StandardMessageCodec

namespace StandardMethodCodec {

// The argument value is present even when there is nothing to pass: method "a" with null is 7, 1,
// 'a', 0. `decodeMethodCall` fails if it is absent.
Bytes encodeMethodCall(const MethodCall& call) {
    Bytes out;
    write(out, EncodableValue(call.method));
    write(out, call.arguments);
    return out;
}

Decoded<MethodCall> decodeMethodCall(ByteView bytes) {
    Reader reader(bytes);
    EncodableValue name, arguments;
    if (!reader.value(name, 0))
        return {std::nullopt, reader.error()};
    if (!name.is<std::string>())
        return {std::nullopt, "method name is not a string"};
    if (!reader.value(arguments, 0))
        return {std::nullopt, reader.error()};
    if (!reader.atEnd())
        return {std::nullopt, "trailing bytes after method call"};
    return {MethodCall{name.get<std::string>(), std::move(arguments)}, {}};
}

Bytes encodeSuccess(const EncodableValue& value) {
    // The braces make one byte of value 0, the success envelope. Even a null result is therefore
    // two bytes, 0, 0, and cannot be taken for the empty "not implemented" reply.
    Bytes out{0};
    write(out, value);
    return out;
}

Bytes encodeError(const std::string& code, const std::optional<std::string>& message,
                  const EncodableValue& details) {
    Bytes out{1};
    write(out, EncodableValue(code));
    // The slot is filled even without a message: null stands for none, which keeps it distinct
    // from an empty string.
    write(out, message ? EncodableValue(*message) : EncodableValue());
    write(out, details);
    return out;
}

Bytes encodeReply(const MethodReply& reply) {
    switch (reply.kind) {
        case MethodReply::Kind::Success:
            return encodeSuccess(reply.value);
        case MethodReply::Kind::Error:
            // For an error, `value` carries the details.
            return encodeError(reply.errorCode, reply.errorMessage, reply.value);
        case MethodReply::Kind::NotImplemented:
            break;
    }
    return {};
}

Decoded<MethodReply> decodeReply(ByteView bytes) {
    if (bytes.empty())
        return {MethodReply::notImplemented(), {}};
    Reader reader(bytes);
    uint8_t envelope = 0;
    // The result can be ignored, because the empty case has already returned and one byte is
    // there.
    reader.byte(envelope);
    if (envelope == 0) {
        EncodableValue value;
        if (!reader.value(value, 0))
            return {std::nullopt, reader.error()};
        if (!reader.atEnd())
            return {std::nullopt, "trailing bytes after reply"};
        return {MethodReply::success(std::move(value)), {}};
    }
    if (envelope != 1)
        return {std::nullopt, "unknown reply envelope " + std::to_string(envelope)};
    EncodableValue code, message, details;
    // Reads in the order `encodeError` writes and stops at the first failure, so the reported
    // error belongs to the value that broke.
    if (!reader.value(code, 0) || !reader.value(message, 0) || !reader.value(details, 0))
        return {std::nullopt, reader.error()};
    if (!code.is<std::string>())
        return {std::nullopt, "error code is not a string"};
    if (!message.isNull() && !message.is<std::string>())
        return {std::nullopt, "error message is not a string"};
    if (!reader.atEnd())
        return {std::nullopt, "trailing bytes after reply"};
    std::optional<std::string> text;
    if (message.is<std::string>())
        text = message.get<std::string>();
    return {MethodReply::error(code.get<std::string>(), std::move(text), std::move(details)), {}};
}

}  // namespace StandardMethodCodec

// The pointer refers into `value` and is good only while that map entry lives. A key stored with a
// null value gives a non-null pointer whose `isNull()` is true, unlike a missing key.
const EncodableValue* findKey(const EncodableValue& value, const std::string& key) {
    const auto* map = value.getIf<EncodableMap>();
    if (!map)
        return nullptr;
    auto it = map->find(EncodableValue(key));
    return it == map->end() ? nullptr : &it->second;
}

std::string describe(const EncodableValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
                                 std::is_same_v<T, double>) {
                // std::to_string prints a double with six decimals, so 0.5 shows as 0.500000 and
                // 1e-9 as 0.000000.
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                // Quotes and control characters inside the text are not escaped, so the result is
                // for reading, not parsing.
                return "\"" + v + "\"";
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                std::string s = "[";
                for (size_t i = 0; i < v.size(); ++i)
                    s += (i ? ", " : "") + describe(v[i]);
                return s + "]";
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                std::string s = "{";
                bool first = true;
                for (const auto& [k, item] : v) {
                    s += (first ? "" : ", ") + describe(k) + ": " + describe(item);
                    first = false;
                }
                return s + "}";
            } else {
                // Typed lists, byte lists included, show only their length: three floats give "<3
                // numbers>".
                return "<" + std::to_string(v.size()) + " numbers>";
            }
        },
        value.variant());
}

}  // namespace vennari::channels
