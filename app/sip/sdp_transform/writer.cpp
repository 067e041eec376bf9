#include "app/sip/sdp_transform/writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vennari::sdp_transform {
namespace {

using std::string_view;

constexpr string_view kOuterOrder = "vosiuepcbtrza";
constexpr string_view kInnerOrder = "icba";
// The format of an entry that has none: the value as it is.
constexpr string_view kWholeValue = "%s";

// The text being written: bytes copied straight into a buffer that grows when full, without
// the length and capacity bookkeeping of a string append per piece. Every piece leaves kSlack
// bytes of room, so a piece of up to kShort bytes is copied as one fixed-size block (from a
// source that has kShort bytes to read: a padded constant, a compiled format's run, or the
// 16 bytes of a value that keeps its text inline).
class Output {
public:
    static constexpr std::size_t kShort = 16;

    explicit Output(std::string& buffer) : _buffer(buffer) {
        _buffer.resize(std::max<std::size_t>(_buffer.capacity(), 256));
        _next = _buffer.data();
        _limit = _buffer.data() + _buffer.size();
    }

    void append(const char* text, std::size_t size) {
        if (room() < size + kSlack)
            grow(size);
        std::memcpy(_next, text, size);
        _next += size;
    }
    void append(string_view text) { append(text.data(), text.size()); }
    // `text` has kShort bytes to read, of which the first `size` are written.
    void appendShort(const char* text, std::size_t size) {
        if (room() < kSlack)
            grow(0);
        std::memcpy(_next, text, kShort);
        _next += size;
    }
    void appendText(const Value& v) {
        if (const char* padded = v.paddedText())
            appendShort(padded, v.text().size());
        else
            append(v.text());
    }
    void appendPair(char a, char b) {
        if (room() < kSlack)
            grow(0);
        _next[0] = a;
        _next[1] = b;
        _next += 2;
    }
    void appendInteger(std::int64_t i) {
        if (room() < kSlack)
            grow(0);
        _next = std::to_chars(_next, _next + kSlack, i).ptr;  // 20 characters at most
    }

    string_view view() const { return {_buffer.data(), size()}; }
    std::size_t size() const { return static_cast<std::size_t>(_next - _buffer.data()); }

private:
    // What a fixed-size piece may take beyond its own bytes: more than kShort and than the 20
    // characters of an integer.
    static constexpr std::size_t kSlack = 32;

    std::size_t room() const { return static_cast<std::size_t>(_limit - _next); }

    [[gnu::noinline]] void grow(std::size_t more) {
        const std::size_t used = size();
        _buffer.resize(std::max(_buffer.size() * 2, used + more + kSlack));
        _next = _buffer.data() + used;
        _limit = _buffer.data() + _buffer.size();
    }

    std::string& _buffer;
    char* _next;
    char* _limit;
};

// What a missing field of a nested map reads, padded for Output::appendShort.
constexpr char kNullText[Output::kShort] = "null";

bool presentValue(const Value* v) {
    return v != nullptr && !v->isNull();
}

void appendText(Output& out, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Text:
            out.appendText(v);
            return;
        case Value::Kind::Integer:
            out.appendInteger(v.integer());
            return;
        default:
            out.append(v.toText());
            return;
    }
}

// Where each entry of the table sits in one flat numbering, and which map keys feed which entry.
struct Layout {
    struct Slot {
        string_view key;
        std::uint16_t entry;  // flat index
        bool isPush;
    };
    std::vector<const GrammarEntry*> entries;                                      // by flat index
    std::vector<char> typeOf;                                                      // by flat index
    std::vector<std::pair<char, std::pair<std::uint16_t, std::uint16_t>>> ranges;  // per type
    std::vector<Slot> slots;                                                       // sorted by key
    std::array<std::pair<std::uint16_t, std::uint16_t>, 256> byType{};  // `ranges` by type letter
    // Open-addressing table over `slots` by key hash; an entry is 1 + the slot index, 0 empty.
    static constexpr std::size_t kBuckets = 256;
    std::array<std::uint16_t, kBuckets> table{};

    // From the length and three of the characters, without a loop: the table's 60-odd keys
    // spread over the buckets with short chains, and every map member is looked up.
    static std::size_t hash(string_view key) {
        if (key.empty())
            return 0;
        const auto at = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(key[i]));
        };
        const std::uint32_t h = static_cast<std::uint32_t>(key.size()) * 0x9E3779B1u ^
                                at(0) * 0x85EBCA77u ^ at(key.size() / 2) * 0xC2B2AE3Du ^
                                at(key.size() - 1) * 0x27D4EB2Fu;
        return (h ^ (h >> 15)) & (kBuckets - 1);
    }

    Layout() {
        for (const GrammarType& t : grammar()) {
            const auto first = static_cast<std::uint16_t>(entries.size());
            for (const GrammarEntry& e : t.entries) {
                const auto index = static_cast<std::uint16_t>(entries.size());
                entries.push_back(&e);
                typeOf.push_back(t.type);
                if (!e.name.empty())
                    slots.push_back({e.name, index, false});
                if (!e.push.empty())
                    slots.push_back({e.push, index, true});
            }
            ranges.push_back({t.type, {first, static_cast<std::uint16_t>(entries.size())}});
            byType[static_cast<unsigned char>(t.type)] = ranges.back().second;
        }
        std::sort(slots.begin(), slots.end(),
                  [](const Slot& a, const Slot& b) { return a.key < b.key; });
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // Keys that come twice (none today) share the bucket chain of their first slot.
            if (i > 0 && slots[i].key == slots[i - 1].key)
                continue;
            std::size_t b = hash(slots[i].key);
            while (table[b] != 0)
                b = (b + 1) & (kBuckets - 1);
            table[b] = static_cast<std::uint16_t>(i + 1);
        }
    }

    // The first of the sorted slots for `key`, or slots.size() when none.
    std::size_t lookup(string_view key) const {
        for (std::size_t b = hash(key);; b = (b + 1) & (kBuckets - 1)) {
            const std::uint16_t e = table[b];
            if (e == 0)
                return slots.size();
            if (slots[e - 1].key == key)
                return e - 1;
        }
    }

    std::pair<std::uint16_t, std::uint16_t> range(char type) const {
        return byType[static_cast<unsigned char>(type)];
    }
};

const Layout& layout() {
    static const Layout instance;
    return instance;
}

constexpr std::size_t kMaxEntries = 64;
// The most of its buffer a thread keeps between writes.
constexpr std::size_t kKeptBuffer = 64 * 1024;

// The values of one map that the table writes, by flat entry index. Only the slots whose bit is
// set in the masks are written, so the arrays need no clearing and the writer visits only the
// entries the map has.
struct SectionValues {
    std::array<const Value*, kMaxEntries> named;
    std::array<const Value*, kMaxEntries> pushed;
    std::uint64_t namedMask = 0;
    std::uint64_t pushedMask = 0;
};

void collect(const Value& section, SectionValues& values) {
    const Layout& l = layout();
    for (const auto& [key, value] : section.members()) {
        if (value.isNull())
            continue;
        for (std::size_t i = l.lookup(key); i < l.slots.size() && l.slots[i].key == key; ++i) {
            const std::uint16_t entry = l.slots[i].entry;
            if (l.slots[i].isPush) {
                values.pushed[entry] = &value;
                values.pushedMask |= std::uint64_t{1} << entry;
            } else {
                values.named[entry] = &value;
                values.namedMask |= std::uint64_t{1} << entry;
            }
        }
    }
}

// The field `key` of a map the parser built for this entry: its members stand in the order of
// the entry's names, so the one at `index` is tried first.
const Value* field(const Value& map, std::size_t index, string_view key) {
    return map.findAt(index, key);
}

// `own` is the entry's value under its name in the location (null for pushed entries).
void appendArgument(Output& out, const GrammarEntry& entry, const Value& location, const Value* own,
                    std::size_t index) {
    if (entry.names.empty()) {
        if (own == nullptr)
            own = location.find(entry.name);
        if (own != nullptr)
            appendText(out, *own);
        return;
    }
    if (index >= entry.names.size())
        return;
    if (!entry.name.empty()) {
        // Fields of a nested map: a missing one reads "null".
        const Value* v = own != nullptr ? field(*own, index, entry.names[index]) : nullptr;
        if (v != nullptr)
            appendText(out, *v);
        else
            out.appendShort(kNullText, 4);
        return;
    }
    // The "m" line's fields follow "rtp" and "fmtp" in a media map.
    const Value* v = field(location, entry.push.empty() ? index + 2 : index, entry.names[index]);
    if (presentValue(v))
        appendText(out, *v);
}

// A format read once into its literal runs: argument i is written after run i, the last run
// ends the line. Writing walks the runs instead of searching each line's format for '%'.
struct CompiledFormat {
    const char* text = nullptr;  // the format it was read from: the same bytes in the same place
    std::size_t size = 0;
    std::uint16_t firstRun = 0;  // into Formats::runs; arguments + 1 runs
    std::uint16_t arguments = 0;
};

// Every format the table can give, by where its text lives: the fixed ones of the entries and
// all the ones the format functions choose (they choose by which fields are present, so trying
// every combination of present fields once finds them all).
class Formats {
public:
    Formats() {
        add(kWholeValue);
        for (const GrammarType& t : grammar()) {
            for (const GrammarEntry& e : t.entries) {
                if (!e.format.empty())
                    add(e.format);
                if (e.formatFunction != nullptr && e.names.size() <= 16)
                    addChoices(e);
            }
        }
        _bytes.append(Output::kShort, '\0');
    }

    // The compiled form of `format`, or null for a text that is none of the table's.
    const CompiledFormat* find(string_view format) const {
        for (std::size_t b = bucket(format.data());; b = (b + 1) & (kBuckets - 1)) {
            const std::uint16_t e = _table[b];
            if (e == 0)
                return nullptr;
            const CompiledFormat& f = _formats[e - 1];
            if (f.text == format.data() && f.size == format.size())
                return &f;
        }
    }

    // A run's text, with Output::kShort bytes to read from its start.
    string_view run(std::size_t index) const {
        return {_bytes.data() + _runs[index].first, _runs[index].second};
    }

private:
    static constexpr std::size_t kBuckets = 512;

    static std::size_t bucket(const char* text) {
        const auto bits = reinterpret_cast<std::uintptr_t>(text);
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 55) & (kBuckets - 1);
    }

    void add(string_view format) {
        if (find(format) != nullptr)
            return;
        CompiledFormat f;
        f.text = format.data();
        f.size = format.size();
        f.firstRun = static_cast<std::uint16_t>(_runs.size());
        // The same reading as a scan of the text: '%' and one of d, v, s is an argument.
        std::size_t literal = 0;
        for (std::size_t i = format.find('%'); i != string_view::npos && i + 1 < format.size();
             i = format.find('%', i + 1)) {
            const char c = format[i + 1];
            if (c != 'd' && c != 'v' && c != 's')
                continue;
            addRun(format.substr(literal, i - literal));
            ++f.arguments;
            literal = i + 2;
            ++i;
        }
        addRun(format.substr(literal));
        _formats.push_back(f);
        std::size_t b = bucket(format.data());
        while (_table[b] != 0)
            b = (b + 1) & (kBuckets - 1);
        _table[b] = static_cast<std::uint16_t>(_formats.size());
    }

    // Calls the entry's format function on a record with every combination of its fields
    // present, one field changed per step.
    void addChoices(const GrammarEntry& e) {
        Value record = Value::map(e.names.size());
        for (const string_view& name : e.names)  // the table's own views: keys keep them
            record.set(Key::fromStatic(name), Value());
        add(e.formatFunction(record));
        const std::size_t combinations = std::size_t{1} << e.names.size();
        for (std::size_t step = 1; step < combinations; ++step) {
            Value& field =
                record.members()[static_cast<std::size_t>(std::countr_zero(step))].second;
            field = field.isNull() ? Value(0) : Value();
            add(e.formatFunction(record));
        }
    }

    void addRun(string_view text) {
        _runs.emplace_back(static_cast<std::uint32_t>(_bytes.size()),
                           static_cast<std::uint32_t>(text.size()));
        _bytes.append(text);
    }

    std::vector<CompiledFormat> _formats;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> _runs;  // offset and size in _bytes
    std::string _bytes;  // every run's text, padded at the end
    std::array<std::uint16_t, kBuckets> _table{};
};

// A run of a compiled format: it has Output::kShort bytes to read.
void appendRun(Output& out, string_view run) {
    if (run.size() <= Output::kShort)
        out.appendShort(run.data(), run.size());
    else
        out.append(run);
}

const Formats& formats() {
    static const Formats instance;
    return instance;
}

// `own`: the location's value under the entry's name when the caller has it (null otherwise).
void appendLine(Output& out, char type, const GrammarEntry& entry, const Value& location,
                const Value* own = nullptr) {
    if (own == nullptr && entry.push.empty() && !entry.name.empty())
        own = location.find(entry.name);
    string_view format = entry.format;
    if (entry.formatFunction != nullptr) {
        static const Value kNull;
        format = entry.formatFunction(entry.push.empty() ? (own ? *own : kNull) : location);
    } else if (format.empty()) {
        format = kWholeValue;
    }
    out.appendPair(type, '=');
    const Value* ownArgument = entry.push.empty() ? own : nullptr;
    const Formats& table = formats();
    if (const CompiledFormat* compiled = table.find(format)) {
        for (std::size_t argument = 0; argument < compiled->arguments; ++argument) {
            const string_view run = table.run(compiled->firstRun + argument);
            appendRun(out, run);
            appendArgument(out, entry, location, ownArgument, argument);
        }
        const string_view tail = table.run(compiled->firstRun + compiled->arguments);
        appendRun(out, tail);
        return;
    }
    std::size_t argument = 0;
    std::size_t literal = 0;  // start of the text not yet copied
    for (std::size_t i = format.find('%'); i != string_view::npos && i + 1 < format.size();
         i = format.find('%', i + 1)) {
        const char c = format[i + 1];
        if (c != 'd' && c != 'v' && c != 's')
            continue;
        out.append(format.data() + literal, i - literal);
        appendArgument(out, entry, location, ownArgument, argument++);
        literal = i + 2;
        ++i;
    }
    out.append(format.data() + literal, format.size() - literal);
}

void requireMap(const Value& v, string_view what) {
    if (!v.isMap())
        throw std::invalid_argument("SdpWriter: " + std::string(what) + " is not a map");
}

void writeSection(Output& out, const Value& section, string_view order) {
    SectionValues values;
    collect(section, values);
    const Layout& l = layout();
    for (char type : order) {
        const auto [first, last] = l.range(type);
        // The entries of this type that the map has, in table order.
        const std::uint64_t inRange =
            (last - first == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << (last - first)) - 1))
            << first;
        std::uint64_t todo = (values.namedMask | values.pushedMask) & inRange;
        while (todo != 0) {
            const auto i = static_cast<std::size_t>(std::countr_zero(todo));
            todo &= todo - 1;
            const GrammarEntry& entry = *l.entries[i];
            const std::uint64_t bit = std::uint64_t{1} << i;
            if ((values.namedMask & bit) != 0 && !entry.name.empty()) {
                appendLine(out, type, entry, section, values.named[i]);
                out.appendPair('\r', '\n');
            } else if ((values.pushedMask & bit) != 0) {
                const Value& list = *values.pushed[i];
                if (!list.isList())
                    throw std::invalid_argument("SdpWriter: \"" + std::string(entry.push) +
                                                "\" is not a list");
                for (const Value& element : list.items()) {
                    if (!element.isMap())
                        throw std::invalid_argument("SdpWriter: an element of \"" +
                                                    std::string(entry.push) + "\" is not a map");
                    appendLine(out, type, entry, element);
                    out.appendPair('\r', '\n');
                }
            }
        }
    }
}

}  // namespace

std::string makeLine(char type, const GrammarEntry& entry, const Value& location) {
    std::string line;
    Output out(line);
    appendLine(out, type, entry, location);
    line.resize(out.size());
    return line;
}

std::string write(Value& session) {
    requireMap(session, "the session");
    if (!presentValue(session.find("version")))
        session.set("version", 0);
    // An empty name too: "s=" with nothing after it is not SDP; one blank is the empty name.
    if (const Value* name = session.find("name"); !presentValue(name) || *name == "")
        session.set("name", " ");
    Value* media = session.find("media");
    if (media != nullptr) {
        if (!media->isList())
            throw std::invalid_argument("SdpWriter: \"media\" is not a list");
        for (Value& section : media->items()) {
            requireMap(section, "a media section");
            if (!presentValue(section.find("payloads")))
                section.set("payloads", "");
        }
    }

    static_assert(kMaxEntries >= 56);
    // Written into this thread's buffer, kept from one call to the next, and copied out at its
    // size: one allocation of the text's own size per call instead of a reserve by guess.
    thread_local std::string buffer;
    Output out(buffer);
    writeSection(out, session, kOuterOrder);
    if (media != nullptr) {
        const GrammarEntry& mediaEntry = grammarEntries('m')[0];
        for (const Value& section : media->items()) {
            appendLine(out, 'm', mediaEntry, section);
            out.appendPair('\r', '\n');
            writeSection(out, section, kInnerOrder);
        }
    }
    std::string text(out.view());
    if (buffer.size() > kKeptBuffer)
        std::string().swap(buffer);  // a rare large description does not stay held
    return text;
}

}  // namespace vennari::sdp_transform
