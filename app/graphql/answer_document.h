// An answer's bytes parsed once by simdjson's DOM parser, which validates the whole text first, so
// a malformed answer fails as a whole. Immutable once made: parsed on a worker thread, then read
// on the event loop by the typed decoders and by whoever asks for the general value.
#pragma once

#include "app/graphql/simdjson.h"

#include <memory>
#include <string_view>

#include "app/graphql/json.h"

namespace vennari::graphql {

class AnswerDocument {
public:
    // None when simdjson refuses the text: it is not JSON, or it holds what only the general
    // value can (an integer beyond 64 bits); the caller then reads it as a general value.
    static std::shared_ptr<const AnswerDocument> parse(std::string_view bytes);

    simdjson::dom::element root() const { return _document.root(); }
    // The member of an object's under `key` (the last of a repeated key, as in the general
    // value), or none when `object` is not an object or has no such member.
    static std::optional<simdjson::dom::element> member(simdjson::dom::element object,
                                                        std::string_view key);
    // The root's "data": none when absent, null, or the root is not an object.
    std::optional<simdjson::dom::element> data() const;

private:
    simdjson::dom::document _document;
};

// The general value of an element, with the kinds nlohmann's parser gives the same text
// (non-negative integers unsigned), so that both compare and print alike.
Json toGeneralValue(simdjson::dom::element element);

}  // namespace vennari::graphql
