#include "app/sip/sdp_transform/parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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
        // destruction of the value per field.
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

// Every entry of the table by one number: the attribute entries first, at their index in
// grammarEntries('a'), then the other types' entries in table order. Entries past the 63rd
// (none today) share the last number, which is neither counted nor remembered.
constexpr std::size_t kNumbered = 64;
constexpr std::uint8_t kUnnumbered = kNumbered - 1;

struct EntryNumbers {
    std::array<std::uint8_t, 256> firstOfType{};                     // for the types other than 'a'
    std::array<std::span<const GrammarEntry>, 256> entriesOfType{};  // grammarEntries by letter
    // The keys an entry's first line adds to a section (a media section's "rtp" and "fmtp" are
    // there from the start).
    std::array<std::uint8_t, kNumbered> keysInSession{};
    std::array<std::uint8_t, kNumbered> keysInMedia{};
    // Whether no other entry, no "m" field and none of the parser's own keys is the entry's
    // key: a section then holds it only once the entry has taken a line there.
    std::array<bool, kNumbered> ownKey{};
    std::uint8_t rtp = kUnnumbered;
    std::uint8_t fmtp = kUnnumbered;

    EntryNumbers() {
        std::vector<std::string_view> keys = {kInvalidKey, kMediaKey};
        for (const GrammarType& t : grammar()) {
            for (const GrammarEntry& e : t.entries) {
                if (!e.push.empty() || !e.name.empty())
                    keys.push_back(!e.push.empty() ? e.push : e.name);
                else
                    keys.insert(keys.end(), e.names.begin(), e.names.end());
            }
        }
        std::size_t next = 0;
        const auto number = [&](const GrammarEntry& e) {
            const auto n = static_cast<std::uint8_t>(next < kUnnumbered ? next : kUnnumbered);
            ++next;
            if (n == kUnnumbered)
                return n;
            const bool keyed = !e.push.empty() || !e.name.empty();
            const std::size_t added = keyed ? 1 : e.names.size();
            keysInSession[n] = static_cast<std::uint8_t>(added);
            keysInMedia[n] = static_cast<std::uint8_t>(added);
            ownKey[n] = keyed && std::count(keys.begin(), keys.end(),
                                            !e.push.empty() ? e.push : e.name) == 1;
            if (e.push == kRtpKey || e.push == kFmtpKey) {
                keysInMedia[n] = 0;
                (e.push == kRtpKey ? rtp : fmtp) = n;
            }
            return n;
        };
        for (const GrammarEntry& e : grammarEntries('a'))
            number(e);
        for (const GrammarType& t : grammar()) {
            entriesOfType[static_cast<unsigned char>(t.type)] = t.entries;
            if (t.type == 'a')
                continue;
            firstOfType[static_cast<unsigned char>(t.type)] =
                static_cast<std::uint8_t>(next < kUnnumbered ? next : kUnnumbered);
            for (const GrammarEntry& e : t.entries)
                number(e);
        }
    }
};

const EntryNumbers& entryNumbers() {
    static const EntryNumbers numbers;
    return numbers;
}

// One line as the first pass read it: the entry that took it and what it captured.
struct ReadLine {
    const GrammarEntry* entry;  // null when no entry took the line
    std::uint8_t number;        // the entry's (EntryNumbers)
    bool opensSection;          // an "m=" line: its media section starts before it
    std::string_view value;
    Captures match;
};

// What the lines of one section hold, so that its map and lists are made at their size.
struct SectionCounts {
    std::uint64_t entries = 0;  // the numbers of the entries that took a line
    std::array<std::uint32_t, kNumbered> lines{};
    std::uint32_t invalid = 0;

    void add(std::uint8_t number) {
        if (number == kUnnumbered)
            return;
        entries |= std::uint64_t{1} << number;
        ++lines[number];
    }
    std::size_t keys(bool media) const {
        const EntryNumbers& n = entryNumbers();
        std::size_t total = (media ? 2 : 0) + (invalid > 0 ? 1 : 0);
        for (std::uint64_t todo = entries; todo != 0; todo &= todo - 1) {
            const auto i = static_cast<std::size_t>(std::countr_zero(todo));
            total += media ? n.keysInMedia[i] : n.keysInSession[i];
        }
        return total;
    }
    std::size_t elements(std::uint8_t number) const {
        return number == kUnnumbered ? 4 : lines[number];
    }
};

// Where the current section holds each entry's key: the member's index + 1, or 0 while not
// known. The parser only appends members to a section, so an index stays right.
using SectionSlots = std::array<std::uint16_t, kNumbered>;

// The member of `section` under the entry's key (its list, its map or its value), added as
// parseReg adds it when absent, a list made for `elements`; `slot` remembers where it is.
Value& entryMember(const GrammarEntry& entry, Value& section, std::uint16_t& slot,
                   std::size_t elements, bool ownKey) {
    Map& members = section.members();
    if (slot != 0)
        return members[slot - 1u].second;
    const bool pushed = !entry.push.empty();
    const std::string_view& key = pushed ? entry.push : entry.name;
    std::size_t index = ownKey ? members.size() : 0;
    while (index < members.size() && !sameKey(members[index].first, key))
        ++index;
    if (index == members.size()) {
        // Made in place: a value moved in costs a move and a destruction of the value.
        if (pushed) {
            List list;
            list.reserve(elements);
            members.emplace_back(std::piecewise_construct,
                                 std::forward_as_tuple(Key::fromStatic(key)),
                                 std::forward_as_tuple(std::move(list)));
        } else if (!entry.names.empty()) {
            Map map;
            map.reserve(entry.names.size());
            members.emplace_back(std::piecewise_construct,
                                 std::forward_as_tuple(Key::fromStatic(key)),
                                 std::forward_as_tuple(std::move(map)));
        } else {
            members.emplace_back(std::piecewise_construct,
                                 std::forward_as_tuple(Key::fromStatic(key)),
                                 std::forward_as_tuple());
        }
    }
    Value& member = members[index].second;
    if (member.isNull() && pushed)
        member = Value::list(elements);
    else if (member.isNull() && !entry.names.empty())
        member = Value::map(entry.names.size());
    if (index + 1 < 0xFFFF)
        slot = static_cast<std::uint16_t>(index + 1);
    return member;
}

// Stores a line that an entry took, as parseReg (or, for an entry without an expression, the
// text under its name) does.
void storeLine(const ReadLine& line, Value& section, SectionSlots& slots,
               const SectionCounts& counts) {
    const GrammarEntry& entry = *line.entry;
    if (entry.push.empty() && entry.name.empty()) {
        attachProperties(line.match, section, entry, line.value);  // the "m" line's fields
        return;
    }
    if (line.number == kUnnumbered) {
        if (entry.match != nullptr)
            parseReg(entry, section, line.match, line.value);
        else
            section[Key::fromStatic(entry.name)].assignText(line.value);
        return;
    }
    Value& member = entryMember(entry, section, slots[line.number], counts.elements(line.number),
                                entryNumbers().ownKey[line.number]);
    if (entry.match == nullptr) {
        member.assignText(line.value);
    } else if (!entry.push.empty()) {
        Map record;
        record.reserve(entry.names.empty() ? 1 : entry.names.size());
        Value& target = member.items().emplace_back(std::move(record));
        attachProperties(line.match, target, entry, line.value);
    } else if (!entry.names.empty()) {
        attachProperties(line.match, member, entry, line.value);
    } else {
        assignCapture(member, entry.groupCount > 0 ? line.match.text[0] : line.value);
    }
}

void recordInvalid(Value& section, std::string_view value, std::size_t lines) {
    Value* list = section.find(kInvalidKey);
    if (list == nullptr || list->isNull())
        list = &section.set(Key::fromStatic(kInvalidKey), Value::list(lines));
    Value element = Value::map(1);
    appendKey(element, kValueKey, Value(value));
    list->push(std::move(element));
}

// The first pass: which entry takes each line and what it captures, and what each section
// holds. Matching depends on the line alone, so it can come before any map is made.
// Fills `lines` from the start, reusing the elements it has (a new one clears its 13 captures),
// and gives how many it filled.
std::size_t readLines(std::string_view text, const ConsoleSink& console,
                      std::vector<ReadLine>& lines, std::vector<SectionCounts>& sections) {
    const EntryNumbers& numbers = entryNumbers();
    const std::span<const GrammarEntry> attributes = grammarEntries('a');
    sections.emplace_back();
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t end = lineEnd(text, pos);
        const std::string_view line = text.substr(pos, end - pos);
        // A CR LF pair is one line end; a lone CR or LF is one too.
        pos = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
        if (line.empty())
            continue;

        const char type = line[0];
        if (count == lines.size())
            lines.emplace_back();
        ReadLine& read = lines[count];  // the matchers capture into it
        read.entry = nullptr;
        read.number = kUnnumbered;
        read.opensSection = type == 'm';
        read.value = lineValue(line);
        if (read.opensSection)
            sections.emplace_back();  // the section exists even when its line is invalid
        if (type == 'a') {
            // Only entries whose expression can start with the value's first character.
            if (!read.value.empty()) {
                for (std::uint8_t index :
                     attributeCandidates(static_cast<unsigned char>(read.value[0]))) {
                    read.match.presentMask = 0;
                    if (attributes[index].match(read.value, read.match)) {
                        read.entry = &attributes[index];
                        read.number = index < kUnnumbered ? index : kUnnumbered;
                        break;
                    }
                }
            }
            if (read.entry == nullptr)
                console("trying to add null key");  // the last entry has no key
        } else {
            const std::span<const GrammarEntry> entries =
                numbers.entriesOfType[static_cast<unsigned char>(type)];
            if (entries.empty()) {
                console(std::string("ERROR unknown grammer type ") + type);
                continue;
            }
            std::size_t number = numbers.firstOfType[static_cast<unsigned char>(type)];
            for (const GrammarEntry& entry : entries) {
                bool taken = false;
                if (entry.match != nullptr) {
                    read.match.presentMask = 0;
                    taken = entry.match(read.value, read.match);
                } else if (!entry.name.empty()) {
                    taken = true;
                } else {
                    console("trying to add null key");
                }
                if (taken) {
                    read.entry = &entry;
                    read.number =
                        static_cast<std::uint8_t>(std::min<std::size_t>(number, kUnnumbered));
                    break;
                }
                ++number;
            }
        }
        ++count;
        if (read.entry == nullptr)
            ++sections.back().invalid;
        else
            sections.back().add(read.number);
    }
    return count;
}

// The scratch of the first pass, kept by each thread from one parse to the next.
struct Scratch {
    std::vector<ReadLine> lines;
    std::vector<SectionCounts> sections;
};
constexpr std::size_t kKeptLines = 256;  // some 60 KB

}  // namespace

Value parse(std::string_view text, const ConsoleSink& console) {
    // Taken out of the thread's keeping while in use: a console that parses again gets its own.
    thread_local Scratch kept;
    Scratch scratch;
    std::swap(scratch, kept);
    scratch.sections.clear();
    const std::size_t count = readLines(text, console, scratch.lines, scratch.sections);

    const EntryNumbers& numbers = entryNumbers();
    const std::vector<SectionCounts>& sections = scratch.sections;
    Value session = Value::map(sections[0].keys(false) + 1);
    Value media = Value::list(sections.size() - 1);
    Value* current = &session;
    const SectionCounts* counts = &sections[0];
    SectionSlots slots{};
    for (std::size_t i = 0; i < count; ++i) {
        const ReadLine& line = scratch.lines[i];
        if (line.opensSection) {
            ++counts;
            Value section = Value::map(counts->keys(true));
            appendKey(section, kRtpKey, Value::list(counts->elements(numbers.rtp)));
            appendKey(section, kFmtpKey, Value::list(counts->elements(numbers.fmtp)));
            current = &media.push(std::move(section));
            slots = SectionSlots{};
            // A media section starts with "rtp" and "fmtp".
            if (numbers.rtp != kUnnumbered)
                slots[numbers.rtp] = 1;
            if (numbers.fmtp != kUnnumbered)
                slots[numbers.fmtp] = 2;
        }
        if (line.entry == nullptr)
            recordInvalid(*current, line.value, counts->invalid);
        else
            storeLine(line, *current, slots, *counts);
    }
    appendKey(session, kMediaKey, std::move(media));

    if (scratch.lines.capacity() <= kKeptLines)
        std::swap(scratch, kept);
    return session;
}

}  // namespace vennari::sdp_transform
