// The one entry point through which the SIP stack parses a text with a named start rule.
#pragma once

#include <optional>
#include <stdexcept>
#include <string_view>

#include "app/sip/syntax/grammar_value.h"

namespace vennari::sip {

// A text that does not match its start rule, or a matched span that is not well-formed UTF-8.
class GrammarFormatError : public std::runtime_error {
public:
    explicit GrammarFormatError(const std::string& message = "") : std::runtime_error(message) {}
};

struct Grammar {
    // The start rule's result; throws GrammarFormatError (empty message) when the text does not
    // match, std::invalid_argument for an unknown rule. A rule whose text matched but whose value
    // could not be built yields the integer -1, which is passed on. Each call uses its own parser.
    static GrammarValue parse(std::string_view input, std::string_view startRule);
    // As parse, but a failed match (or a malformed span) gives none instead of throwing.
    static std::optional<GrammarValue> tryParse(std::string_view input, std::string_view startRule);
    static std::optional<GrammarValue> tryParse(std::string_view input, int ruleIndex);
};

}  // namespace vennari::sip
