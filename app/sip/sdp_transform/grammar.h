// The SDP line table: for each line type letter, the ordered entries that read a line into the
// session description map and write it back. Parser and writer share it; it is built at compile
// time and never changes, so any thread may read it.
//
// Each entry keeps its ECMAScript regular expression as text (`reg`): that text is the
// definition of the line format. Reading does not run a regex engine; each entry has a
// hand-written matcher that gives exactly the captures the expression gives (the grammar test
// runs both on the same inputs). Matching works on UTF-8 code points with the ECMAScript classes:
// `\s` includes the no-break space and the other Unicode blanks, `\w` and `\d` are ASCII only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/sip/sdp_transform/sdp_value.h"

namespace vennari::sdp_transform {

// Most capture groups of any expression (the candidate line has 13).
inline constexpr std::size_t kMaxCaptures = 13;

// The captures of one successful match: views into the matched value. A group that took no part
// in the match is absent (its key is stored as null).
struct Captures {
    std::array<std::string_view, kMaxCaptures> text{};
    std::uint32_t presentMask = 0;

    void set(std::size_t i, std::string_view v) {
        text[i] = v;
        presentMask |= 1u << i;
    }
    void clear(std::size_t i) { presentMask &= ~(1u << i); }
    bool present(std::size_t i) const { return (presentMask >> i) & 1u; }
};

// Matches a line value against one entry's expression (anchored at the start; text after the
// match is ignored unless the expression ends in `$`). Fills the captures on success.
using Matcher = bool (*)(std::string_view value, Captures& out);

// Chooses the format of a line from its record (the pushed map, or the map under the name).
using FormatFunction = std::string_view (*)(const Value& record);

struct GrammarEntry {
    std::string_view name;  // key of a single value; empty when none
    std::string_view push;  // key of a list, one element per line; empty when none
    std::string_view reg;   // the ECMAScript expression; empty when none
    std::span<const std::string_view> names;  // capture keys, in group order
    std::string_view format;                  // template with %s, %d, %v; empty when none
    FormatFunction formatFunction = nullptr;
    Matcher match = nullptr;     // set exactly when `reg` is
    std::size_t groupCount = 0;  // capture groups of `reg`
};

struct GrammarType {
    char type;
    std::span<const GrammarEntry> entries;
};

// The fourteen line types in table order: v o s i u e p z r t c b m a.
std::span<const GrammarType> grammar();

// The entries of one line type, or an empty span when the table has no such type.
std::span<const GrammarEntry> grammarEntries(char type);

// The indices into grammarEntries('a') of the entries that can take an attribute line whose
// value starts with `first`, in table order. Every other entry's expression needs a different
// first character, so trying only these gives the same result as trying all 42.
std::span<const std::uint8_t> attributeCandidates(unsigned char first);

}  // namespace vennari::sdp_transform
