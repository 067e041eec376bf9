#include "app/sip/sdp_transform/parser.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <tuple>

namespace vennari::sdp_transform {
namespace {

// The keys the parser adds besides the table's names: map keys keep the address of their view.
constexpr std::string_view kInvalidKey = "invalid";
constexpr std::string_view kValueKey = "value";
constexpr std::string_view kRtpKey = "rtp";
constexpr std::string_view kFmtpKey = "fmtp";
constexpr std::string_view kMediaKey = "media";

// Appends a key that the map cannot hold yet, without a look-up.
void appendKey(Value& map, const std::string_view& key, Value&& value) {
    map.members().emplace_back(std::piecewise_construct,
                               std::forward_as_tuple(Key::fromStatic(key)),
                               std::forward_as_tuple(std::move(value)));
}
void appendKey(Value& map, const std::string_view&& key, Value&& value) = delete;

// The value of a line: from its third character on. A one-character line has none.
std::string_view lineValue(std::string_view line) {
    return line.size() >= 2 ? line.substr(2) : std::string_view{};
}

void recordInvalid(Value& section, std::string_view value) {
    Value* list = section.find(kInvalidKey);
    if (list == nullptr || list->isNull())
        list = &section.set(Key::fromStatic(kInvalidKey), Value::list(2));
    Value element = Value::map(1);
    appendKey(element, kValueKey, Value(value));
    list->push(std::move(element));
}

// Tries one entry on a line; true when it took the line.
bool tryEntry(const GrammarEntry& entry, Value& section, std::string_view value,
              const ConsoleSink& console, Captures& match) {
    if (entry.match != nullptr) {
        match.presentMask = 0;
        if (!entry.match(value, match))
            return false;
        parseReg(entry, section, match, value);
        return true;
    }
    if (!entry.name.empty()) {
        section[Key::fromStatic(entry.name)].assignText(value);
        return true;
    }
    console("trying to add null key");
    return false;
}

// The end of the line that starts at `pos`: the next CR or LF, or the end of the text.
std::size_t lineEnd(std::string_view text, std::size_t pos) {
    const char* begin = text.data() + pos;
    const std::size_t rest = text.size() - pos;
    const void* lf = std::memchr(begin, '\n', rest);
    const std::size_t toLf = lf ? static_cast<const char*>(lf) - begin : rest;
    const void* cr = std::memchr(begin, '\r', toLf);
    return pos + (cr ? static_cast<const char*>(cr) - begin : toLf);
}

// The integer a capture reads as, when it is the exact written form of one.
bool readInteger(std::string_view text, std::int64_t& out) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 19 || (digits[0] == '0' && digits.size() > 1) ||
        (negative && digits == "0"))
        return false;
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');  // 19 digits fit
    }
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (magnitude > limit)
        return false;
    out =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

// Stores a capture into `slot` as toIntIfInt reads it.
void assignCapture(Value& slot, std::string_view text) {
    std::int64_t i;
    if (readInteger(text, i))
        slot.assignInteger(i);
    else
        slot.assignText(text);
}

}  // namespace

const ConsoleSink& standardErrorConsole() {
    static const ConsoleSink sink = [](std::string_view line) { std::cerr << line << '\n'; };
    return sink;
}

const ConsoleSink& silentConsole() {
    static const ConsoleSink sink = [](std::string_view) {};
    return sink;
}

Value createMap() {
    return Value::map();
}

Value toIntIfInt(std::string_view text) {
    // Only the exact written form of an integer converts, so that "01" (a media id) or "+5"
    // come back as they were read.
    Value v;
    assignCapture(v, text);
    return v;
}

void attachProperties(const Captures& match, Value& target, const GrammarEntry& entry,
                      std::string_view value) {
    if (!entry.name.empty() && entry.names.empty()) {
        const std::string_view text = entry.groupCount > 0 ? match.text[0] : value;
        assignCapture(target[Key::fromStatic(entry.name)], text);
        return;
    }
    Map& members = target.members();
    if (members.empty()) {
        // A map of its own, new: the fields go in by name order without look-ups.
        // Each value is built in its member: a moved-in temporary costs a move and a
        // destruction of the variant per field.
        for (std::size_t i = 0; i < entry.names.size(); ++i) {
            const Key key = Key::fromStatic(entry.names[i]);
            std::int64_t integer;
            if (!match.present(i))
                members.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                     std::forward_as_tuple());
            else if (readInteger(match.text[i], integer))
                members.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                     std::forward_as_tuple(integer));
            else
                members.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                     std::forward_as_tuple(match.text[i]));
        }
        return;
    }
    for (std::size_t i = 0; i < entry.names.size(); ++i) {
        Value& slot = target[Key::fromStatic(entry.names[i])];
        if (match.present(i))
            assignCapture(slot, match.text[i]);
        else
            slot = Value();
    }
}

void parseReg(const GrammarEntry& entry, Value& section, const Captures& match,
              std::string_view value) {
    if (!entry.push.empty()) {
        Value* list = section.find(entry.push);
        if (list == nullptr || list->isNull())
            list = &section.set(Key::fromStatic(entry.push), Value::list(4));
        // The new element is filled where it lands in the list.
        Value& target = list->push(Value::map(entry.names.empty() ? 1 : entry.names.size()));
        attachProperties(match, target, entry, value);
        return;
    }
    if (!entry.name.empty() && !entry.names.empty()) {
        // An entry with a map of its own under its name.
        Value* map = section.find(entry.name);
        if (map == nullptr || map->isNull())
            map = &section.set(Key::fromStatic(entry.name), Value::map(entry.names.size()));
        attachProperties(match, *map, entry, value);
        return;
    }
    attachProperties(match, section, entry, value);
}

namespace {

// Where the current section holds each attribute entry's key: the member's index + 1, or 0 while
// not known. The parser only appends members to a section, so an index stays right.
using SectionSlots = std::array<std::uint16_t, 64>;

// The member of `section` under the entry's key (its list, its map or its value), added as
// parseReg adds it when absent; `slot` remembers where it is.
Value& entryMember(const GrammarEntry& entry, Value& section, std::uint16_t& slot) {
    Map& members = section.members();
    if (slot != 0)
        return members[slot - 1u].second;
    const bool pushed = !entry.push.empty();
    const std::string_view& key = pushed ? entry.push : entry.name;
    std::size_t index = 0;
    while (index < members.size() && !sameKey(members[index].first, key))
        ++index;
    if (index == members.size())
        members.emplace_back(std::piecewise_construct, std::forward_as_tuple(Key::fromStatic(key)),
                             std::forward_as_tuple());
    Value& member = members[index].second;
    if (member.isNull() && pushed)
        member = Value::list(4);
    else if (member.isNull() && !entry.names.empty())
        member = Value::map(entry.names.size());
    if (index + 1 < 0xFFFF)
        slot = static_cast<std::uint16_t>(index + 1);
    return member;
}

// tryEntry for an attribute entry (all of them have an expression), with its key's place known.
bool tryAttribute(const GrammarEntry& entry, Value& section, std::string_view value,
                  Captures& match, std::uint16_t& slot) {
    match.presentMask = 0;
    if (!entry.match(value, match))
        return false;
    Value& member = entryMember(entry, section, slot);
    if (!entry.push.empty()) {
        Value& target = member.push(Value::map(entry.names.empty() ? 1 : entry.names.size()));
        attachProperties(match, target, entry, value);
    } else if (!entry.names.empty()) {
        attachProperties(match, member, entry, value);
    } else {
        assignCapture(member, entry.groupCount > 0 ? match.text[0] : value);
    }
    return true;
}

}  // namespace

Value parse(std::string_view text, const ConsoleSink& console) {
    Value session = Value::map(16);
    Value media = Value::list(4);
    Value* current = &session;
    const std::span<const GrammarEntry> attributes = grammarEntries('a');
    const std::span<const GrammarEntry> mediaEntries = grammarEntries('m');
    Captures match;  // reused by every attempt; each matcher sets what it captures
    SectionSlots slots{};

    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t end = lineEnd(text, pos);
        const std::string_view line = text.substr(pos, end - pos);
        // A CR LF pair is one line end; a lone CR or LF is one too.
        pos = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
        if (line.empty())
            continue;

        const char type = line[0];
        const std::string_view value = lineValue(line);
        bool taken = false;
        if (type == 'a') {
            // Only entries whose expression can start with the value's first character.
            if (!value.empty()) {
                for (std::uint8_t index :
                     attributeCandidates(static_cast<unsigned char>(value[0]))) {
                    if (tryAttribute(attributes[index], *current, value, match, slots[index])) {
                        taken = true;
                        break;
                    }
                }
            }
            if (!taken)
                console("trying to add null key");  // the last entry has no key
        } else {
            if (type == 'm') {
                // The section exists before its line is matched, even when that fails.
                Value section = Value::map(24);
                appendKey(section, kRtpKey, Value::list(8));
                appendKey(section, kFmtpKey, Value::list(4));
                current = &media.push(std::move(section));
                slots = SectionSlots{};
            }
            const std::span<const GrammarEntry> entries =
                type == 'm' ? mediaEntries : grammarEntries(type);
            if (entries.empty()) {
                console(std::string("ERROR unknown grammer type ") + type);
                continue;
            }
            for (const GrammarEntry& entry : entries) {
                if (tryEntry(entry, *current, value, console, match)) {
                    taken = true;
                    break;
                }
            }
        }
        if (!taken)
            recordInvalid(*current, value);
    }
    appendKey(session, kMediaKey, std::move(media));
    return session;
}

}  // namespace vennari::sdp_transform
