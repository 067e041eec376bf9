/*
 * Cuts the text into lines, picks table entries by a line's first character and lets the first
 * entry that accepts the value store it. An accepted match goes from tryEntry to parseReg, which
 * chooses the destination map, and on to attachProperties, which fills it. The state carried
 * between lines is the current section: the session map until the first "m=" line, then the newest
 * media map. Media maps are gathered in a separate array that joins the session at the end.
 */
#include "app/sip/sdp_transform/src/parser.h"

#include <charconv>
#include <cstdint>
#include <iostream>

namespace vennari::sdp_transform {
namespace {

using Object = Json::object_t;

// Appends a key that the map cannot hold yet, without the look-up `operator[]` does.
void appendKey(Json& map, std::string_view key, Json&& value) {
    // The caller must know the key is absent, since a duplicate would be added unnoticed. Going to
    // the underlying vector is what avoids the search.
    auto& entries = map.get_ref<Object&>();
    entries.Object::Container::emplace_back(std::string(key), std::move(value));
}

// The value under `key`, or null when the map has none.
Json* find(Json& map, std::string_view key) {
    // The pointer is good until the map next grows.
    for (auto& entry : map.get_ref<Object&>())
        if (entry.first == key) return &entry.second;
    return nullptr;
}

// Stores under `key`, replacing an earlier value in its place.
Json& store(Json& map, std::string_view key, Json&& value) {
    // A repeated key keeps its original position and takes the newer value.
    if (Json* existing = find(map, key)) {
        *existing = std::move(value);
        return *existing;
    }
    appendKey(map, key, std::move(value));
    return map.get_ref<Object&>().back().second;
}

Json newMap(std::size_t capacity) {
    Json map = createMap();
    map.get_ref<Object&>().reserve(capacity);
    return map;
}

// The value of a line: from its third character on. A one-character line has none.
std::string_view lineValue(std::string_view line) {
    // For "v=0" this gives "0" and for "v=" an empty view. A lone "v" needs the check because
    // substr(2) would throw on it. The second character is skipped whatever it is.
    return line.size() >= 2 ? line.substr(2) : std::string_view{};
}

void recordInvalid(Json& section, std::string_view value) {
    Json* list = find(section, "invalid");
    // A key that is present but null counts as absent and is replaced by a list.
    if (list == nullptr || list->is_null()) list = &store(section, "invalid", Json::array());
    Json element = newMap(1);
    appendKey(element, "value", Json(std::string(value)));
    list->push_back(std::move(element));
}

// Tries one entry on a line; true when it took the line.
bool tryEntry(const GrammarEntry& entry, Json& section, std::string_view value,
              const ConsoleSink& console) {
    if (entry.match != nullptr) {
        Captures match;
        if (!entry.match(value, match)) return false;
        parseReg(entry, section, match, value);
        return true;
    }
    if (!entry.name.empty()) {
        // Without an expression the value is stored as plain text, so "42" is not turned into an
        // integer on this path.
        store(section, entry.name, Json(std::string(value)));
        return true;
    }
    console("trying to add null key");
    return false;
}

}  // namespace

const ConsoleSink& standardErrorConsole() {
    // The sink is static because callers get a reference to it, also as parse's default argument.
    static const ConsoleSink sink = [](std::string_view line) { std::cerr << line << '\n'; };
    return sink;
}

const ConsoleSink& silentConsole() {
    static const ConsoleSink sink = [](std::string_view) {};
    return sink;
}

Json createMap() { return Json::object(); }

Json toIntIfInt(std::string_view text) {
    // Only the exact written form of an integer converts, so that "01" (a media id) or "+5"
    // come back as they were read.
    const bool negative = text.starts_with('-');
    const std::string_view digits = negative ? text.substr(1) : text;
    // The largest 64-bit integer has 19 digits, so longer texts cannot fit. "-" fails as empty,
    // "01" for its leading zero, and "-0" because it would be written back as "0".
    if (digits.empty() || digits.size() > 19 || (digits[0] == '0' && digits.size() > 1) ||
        (negative && digits == "0"))
        return Json(std::string(text));
    for (char c : digits)
        if (c < '0' || c > '9') return Json(std::string(text));
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Nineteen digits can still overflow: 9999999999999999999 passes the checks above, is out of
    // range here and stays text.
    if (error != std::errc{} || end != text.data() + text.size()) return Json(std::string(text));
    return Json(value);
}

void attachProperties(const Captures& match, Json& target, const GrammarEntry& entry,
                      std::string_view value) {
    if (!entry.name.empty() && entry.names.empty()) {
        const std::string_view text = entry.groupCount > 0 ? match.text[0] : value;
        store(target, entry.name, toIntIfInt(text));
        return;
    }
    // Read once before the loop, as the first append makes the map non-empty. An empty target
    // needs no look-ups provided the entry's names differ from one another. A section that already
    // holds keys goes through `store`.
    const bool fresh = target.get_ref<Object&>().empty();
    for (std::size_t i = 0; i < entry.names.size(); ++i) {
        // A group that took no part still gets its key, so in a fresh map the member positions
        // match the indexes in `names`.
        Json v = match.present(i) ? toIntIfInt(match.text[i]) : Json();
        if (fresh)
            appendKey(target, entry.names[i], std::move(v));
        else
            store(target, entry.names[i], std::move(v));
    }
}

// The destination is a new element of the `push` list, else a map under the entry's name, else the
// section itself.
void parseReg(const GrammarEntry& entry, Json& section, const Captures& match,
              std::string_view value) {
    const bool ownMap = !entry.name.empty() && !entry.names.empty();
    if (!entry.push.empty()) {
        Json* list = find(section, entry.push);
        if (list == nullptr || list->is_null()) list = &store(section, entry.push, Json::array());
        // An entry without capture names stores one value, hence room for one.
        Json target = newMap(entry.names.empty() ? 1 : entry.names.size());
        attachProperties(match, target, entry, value);
        list->push_back(std::move(target));
        return;
    }
    if (ownMap) {
        Json* map = find(section, entry.name);
        // A later line for the same entry reuses this map and overwrites its values key by key.
        if (map == nullptr || map->is_null()) map = &store(section, entry.name, newMap(entry.names.size()));
        attachProperties(match, *map, entry, value);
        return;
    }
    attachProperties(match, section, entry, value);
}

Json parse(std::string_view text, const ConsoleSink& console) {
    Json session = newMap(16);
    Json media = Json::array();
    // Points into `session` or at the last element of `media`, never at an older media map.
    Json* current = &session;
    const std::span<const GrammarEntry> attributes = grammarEntries('a');

    std::size_t pos = 0;
    // Reaching pos == size gives one empty line, which is skipped, and pos then passes the end.
    // Empty input therefore yields a session with just an empty `media`.
    while (pos <= text.size()) {
        // In "v=0\r\ns=-" the first line ends at 3 and the next one starts at 5.
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        // A CR LF pair is one line end; a lone CR or LF is one too.
        pos = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
        if (line.empty()) continue;

        const char type = line[0];
        const std::string_view value = lineValue(line);
        // The section opens before any entry is tried, so the captures of the "m=" line itself
        // land in it, even if they end up under `invalid`.
        if (type == 'm') {
            Json section = newMap(24);
            appendKey(section, "rtp", Json::array());
            appendKey(section, "fmtp", Json::array());
            media.push_back(std::move(section));
            // Must follow each push_back, which may move the earlier elements and leave the old
            // pointer dangling.
            current = &media.back();
        }

        bool taken = false;
        if (type == 'a') {
            // Only entries whose expression can start with the value's first character.
            if (!value.empty()) {
                // The first candidate that matches wins, so their order matters. The cast keeps
                // bytes from 0x80 up from turning into negative numbers where char is signed.
                for (std::uint8_t index : attributeCandidates(static_cast<unsigned char>(value[0]))) {
                    if (tryEntry(attributes[index], *current, value, console)) {
                        taken = true;
                        break;
                    }
                }
            }
            if (!taken) console("trying to add null key");  // the last entry has no key
        } else {
            const std::span<const GrammarEntry> entries = grammarEntries(type);
            if (entries.empty()) {
                console(std::string("ERROR unknown grammer type ") + type);
                // Lines of an unknown type are reported on the console but not recorded under
                // `invalid`.
                continue;
            }
            for (const GrammarEntry& entry : entries) {
                if (tryEntry(entry, *current, value, console)) {
                    taken = true;
                    break;
                }
            }
        }
        if (!taken) recordInvalid(*current, value);
    }
    // Added after the loop so that it comes last; it is an empty list when there was no "m=" line.
    appendKey(session, "media", std::move(media));
    return session;
}

}  // namespace vennari::sdp_transform
