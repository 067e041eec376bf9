// The SDP writer: turns a session description map (as `parse` builds it, possibly changed by
// the caller) back into SDP text, line by line from the same table the parser reads with.
//
// Lines come in table order, not in the order of the parsed text: session lines by the types
// v o s i u e p c b t r z a, then per media map its "m=" line and its lines by i c b a. Lines end
// in CR LF. Nothing is validated: whatever the map holds is written.
#pragma once

#include <string>

#include "app/sip/sdp_transform/grammar.h"

namespace vennari::sdp_transform {

// Fills the defaults into `session` first, which keeps them: "version" 0 where absent or null,
// "name" " " where absent, null or empty, "payloads" "" in each media map where absent or null.
//
// Throws std::invalid_argument when the map is not of the parser's shape: the session or a media
// element is not a map, "media" is not a list, or a list of a pushed entry holds a non-map.
std::string write(Value& session);

// One line ("a=mid:0", without its line end) of `entry` for a record: the location map (the
// section, or a list element for a pushed entry).
std::string makeLine(char type, const GrammarEntry& entry, const Value& location);

}  // namespace vennari::sdp_transform
