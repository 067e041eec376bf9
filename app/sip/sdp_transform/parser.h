// The SDP parser: turns an SDP text into the session description map (a Value map; see
// grammar.h for the line table that drives it). Stateless; the result belongs to the caller.
//
// The session map holds one key per session-level entry that took a line, `invalid` for
// session-level lines that no entry took, and last `media`: one map per "m=" line, each starting
// with `rtp` and `fmtp` (empty lists) and `type`, `port`, `protocol`, `payloads`. Captures that
// read as integers are stored as integers, other captures as text, groups that took no part in
// a match as null.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/sip/sdp_transform/grammar.h"

namespace vennari::sdp_transform {

// Where the parser's two diagnostic lines go ("ERROR unknown grammer type x" and "trying to add
// null key"). The default writes them to standard error.
using ConsoleSink = std::function<void(std::string_view line)>;
const ConsoleSink& standardErrorConsole();
const ConsoleSink& silentConsole();

// Never throws for any input: lines it cannot use are recorded under `invalid` or reported on
// the console.
Value parse(std::string_view text, const ConsoleSink& console = standardErrorConsole());

// The steps of `parse`, exposed for tests and for callers that build maps by hand. The keys
// they store are the entry's own views (see Key::fromStatic): the entry must be the table's.
Value createMap();

// A capture as stored: an integer when the text is the decimal form of a 64-bit integer exactly
// as it would be written back ("42", "-7", "0"), otherwise the text itself. Text such as "01",
// "+5", " 5" or "0x10" stays text, so every value is written back as it was read.
Value toIntIfInt(std::string_view text);

// Stores the captures of one match into `target`: under `name` when the entry has no capture
// names (the first capture, or the whole value when the expression has no group), otherwise
// each capture under its name, absent groups as null.
void attachProperties(const Captures& match, Value& target, const GrammarEntry& entry,
                      std::string_view value);

// Applies an entry whose expression matched `value` to the current section.
void parseReg(const GrammarEntry& entry, Value& section, const Captures& match,
              std::string_view value);

}  // namespace vennari::sdp_transform
