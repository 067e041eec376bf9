// The stored form of an AI AutoNote and the editor's document. A note travels as plain text:
// lines split by "\n", bold runs between "**" pairs, bullet items as lines that start with "• ".
// The editor holds a delta document: a list of {"insert": text, "attributes": {...}} operations
// in which a line's own attributes ride on the "\n" that ends it; only "b" (bold, true) and
// "block" ("ul", a bullet item) are read or written. The two are not exact inverses: bullets
// come back as plain lines that start with "• ". Pure functions.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vennari::notes {

// The document's operations (an array) as stored text, trimmed at both ends.
std::string toMarkdown(const nlohmann::ordered_json& operations);
// The stored text as document operations: per line, plain and bold inserts, then "\n".
nlohmann::ordered_json markdownToRichText(const std::string& text);

}  // namespace vennari::notes
