/*
 * Turns a session map into SDP text in the order of the grammar table, not of the map's members.
 * write() first stores defaults in the caller's map, then writes the session's lines, then each
 * media section's "m=" line and inner lines. For every section, collect() files the values under
 * flat entry indices, and writeSection() walks the types in a fixed order while appendLine() fills
 * in the formats. The numbering comes from one shared Layout, built on first use and only read
 * afterwards.
 */
#include "app/sip/sdp_transform/src/writer.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace vennari::sdp_transform {
namespace {

using Object = Json::object_t;
using std::string_view;

// Type letters in output order; writeSection leaves out a type that is not listed. 'm' is absent
// because write() puts that line ahead of each media section itself.
constexpr string_view kOuterOrder = "vosiuepcbtrza";
constexpr string_view kInnerOrder = "icba";

const Json* find(const Json& map, string_view key) {
    if (!map.is_object()) return nullptr;
    for (const auto& entry : map.get_ref<const Object&>())
        if (entry.first == key) return &entry.second;
    return nullptr;
}

bool presentValue(const Json* v) { return v != nullptr && !v->is_null(); }

// Strings go out raw, since dump() would add JSON quotes and escapes; booleans and floats do take
// their JSON form.
void appendText(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::string:
            out += v.get_ref<const std::string&>();
            return;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: {
            // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so
            // to_chars always has room and its error code needs no check.
            char buffer[24];
            const auto result =
                v.is_number_unsigned()
                    ? std::to_chars(buffer, buffer + sizeof buffer, v.get<std::uint64_t>())
                    : std::to_chars(buffer, buffer + sizeof buffer, v.get<std::int64_t>());
            out.append(buffer, result.ptr);
            return;
        }
        case Json::value_t::null:
            out += "null";
            return;
        default:
            out += v.dump();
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
    std::vector<const GrammarEntry*> entries;  // by flat index
    std::vector<char> typeOf;                  // by flat index
    std::vector<std::pair<char, std::pair<std::uint16_t, std::uint16_t>>> ranges;  // per type
    std::vector<Slot> slots;                   // sorted by key

    // Numbers the entries on across types: two entries followed by three give the ranges [0, 2)
    // and [2, 5). An entry with both a name and a push key gets two slots with one index. Pointers
    // and views into grammar() are kept, so that table must stay alive and in place.
    Layout() {
        for (const GrammarType& t : grammar()) {
            const auto first = static_cast<std::uint16_t>(entries.size());
            for (const GrammarEntry& e : t.entries) {
                const auto index = static_cast<std::uint16_t>(entries.size());
                entries.push_back(&e);
                typeOf.push_back(t.type);
                if (!e.name.empty()) slots.push_back({e.name, index, false});
                if (!e.push.empty()) slots.push_back({e.push, index, true});
            }
            ranges.push_back({t.type, {first, static_cast<std::uint16_t>(entries.size())}});
        }
        // Puts equal keys side by side for the binary search in collect(); their order among
        // themselves is free, as each slot has its own target.
        std::sort(slots.begin(), slots.end(),
                  [](const Slot& a, const Slot& b) { return a.key < b.key; });
    }

    std::pair<std::uint16_t, std::uint16_t> range(char type) const {
        for (const auto& [t, r] : ranges)
            if (t == type) return r;
        return {0, 0};
    }
};

const Layout& layout() {
    static const Layout instance;
    return instance;
}

// Flat indices go unchecked into arrays of this size, so the grammar may hold at most 64 entries
// over its types together.
constexpr std::size_t kMaxEntries = 64;

// The values of one map that the table writes, by flat entry index.
struct SectionValues {
    // Pointers into the section, which must not change while they are in use; null stands for a
    // key that is absent or holds null.
    std::array<const Json*, kMaxEntries> named{};
    std::array<const Json*, kMaxEntries> pushed{};
};

void collect(const Json& section, SectionValues& values) {
    const Layout& l = layout();
    for (const auto& [key, value] : section.get_ref<const Object&>()) {
        if (value.is_null()) continue;
        // Finds the key's first slot, and the loop then feeds every entry sharing that key. A key
        // unknown to the table is dropped without an error.
        auto it = std::lower_bound(
            l.slots.begin(), l.slots.end(), string_view(key),
            [](const Layout::Slot& s, string_view k) { return s.key < k; });
        for (; it != l.slots.end() && it->key == key; ++it)
            (it->isPush ? values.pushed : values.named)[it->entry] = &value;
    }
}

void appendArgument(std::string& out, const GrammarEntry& entry, const Json& location,
                    std::size_t index) {
    // Without a names list the entry has a single value, which every placeholder repeats.
    if (entry.names.empty()) {
        if (const Json* v = find(location, entry.name)) appendText(out, *v);
        return;
    }
    if (index >= entry.names.size()) return;
    if (!entry.name.empty()) {
        // Fields of a nested map: a missing one reads "null".
        const Json* nested = find(location, entry.name);
        const Json* v = nested != nullptr ? find(*nested, entry.names[index]) : nullptr;
        if (v != nullptr)
            appendText(out, *v);
        else
            out += "null";
        return;
    }
    // The fields lie directly in the location here, and a missing or null one writes nothing,
    // unlike the nested case above.
    const Json* v = find(location, entry.names[index]);
    if (presentValue(v)) appendText(out, *v);
}

void appendLine(std::string& out, char type, const GrammarEntry& entry, const Json& location) {
    string_view format = entry.format;
    if (entry.formatFunction != nullptr) {
        const Json* record = &location;
        // A named entry's function sees only the value under that name, or a null if it is
        // missing; a pushed entry's function sees the whole list element.
        if (entry.push.empty()) {
            record = find(location, entry.name);
            static const Json kNull;
            if (record == nullptr) record = &kNull;
        }
        format = entry.formatFunction(*record);
    } else if (format.empty()) {
        format = "%s";
    }
    out += type;
    out += '=';
    std::size_t argument = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // The letter does not affect the output, as the value's own type decides its text:
        // "mid:%s" with 0 gives "mid:0". Any other '%' is copied, so "%%d" writes a '%' and then
        // the argument.
        if (c == '%' && i + 1 < format.size() &&
            (format[i + 1] == 'd' || format[i + 1] == 'v' || format[i + 1] == 's')) {
            appendArgument(out, entry, location, argument++);
            ++i;
            continue;
        }
        out += c;
    }
}

void requireMap(const Json& v, string_view what) {
    if (!v.is_object())
        throw std::invalid_argument("SdpWriter: " + std::string(what) + " is not a map");
}

void writeSection(std::string& out, const Json& section, string_view order) {
    SectionValues values;
    collect(section, values);
    const Layout& l = layout();
    for (char type : order) {
        const auto [first, last] = l.range(type);
        for (std::uint16_t i = first; i < last; ++i) {
            const GrammarEntry& entry = *l.entries[i];
            // If the map has both the name and the push key of an entry, only the name's line is
            // written.
            if (values.named[i] != nullptr && !entry.name.empty()) {
                appendLine(out, type, entry, section);
                out += "\r\n";
            } else if (values.pushed[i] != nullptr) {
                const Json& list = *values.pushed[i];
                if (!list.is_array())
                    throw std::invalid_argument("SdpWriter: \"" + std::string(entry.push) +
                                                "\" is not a list");
                for (const Json& element : list) {
                    requireMap(element, "an element of \"" + std::string(entry.push) + "\"");
                    appendLine(out, type, entry, element);
                    out += "\r\n";
                }
            }
        }
    }
}

}  // namespace

// A missing value does not suppress the line here, because that filter sits in collect().
std::string makeLine(char type, const GrammarEntry& entry, const Json& location) {
    std::string line;
    appendLine(line, type, entry, location);
    return line;
}

std::string write(Json& session) {
    requireMap(session, "the session");
    if (!presentValue(find(session, "version"))) session["version"] = 0;
    // An empty name too: "s=" with nothing after it is not SDP; one blank is the empty name.
    if (const Json* name = find(session, "name"); !presentValue(name) || *name == "")
        session["name"] = " ";
    Json* media = nullptr;
    // Looked up after the defaults are in, since inserting into the session could move its
    // members, depending on the object's container. The loop below adds keys only inside the
    // sections, so the pointer holds.
    if (auto it = session.find("media"); it != session.end()) {
        if (!it->is_array()) throw std::invalid_argument("SdpWriter: \"media\" is not a list");
        media = &*it;
        for (Json& section : *media) {
            requireMap(section, "a media section");
            if (!presentValue(find(section, "payloads"))) section["payloads"] = "";
        }
    }

    static_assert(kMaxEntries >= 56);
    std::string out;
    out.reserve(1024 + (media != nullptr ? media->size() * 1024 : 0));
    writeSection(out, session, kOuterOrder);
    if (media != nullptr) {
        const GrammarEntry& mediaEntry = grammarEntries('m')[0];
        for (const Json& section : *media) {
            appendLine(out, 'm', mediaEntry, section);
            out += "\r\n";
            writeSection(out, section, kInnerOrder);
        }
    }
    return out;
}

}  // namespace vennari::sdp_transform
