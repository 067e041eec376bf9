// An answer's bytes parsed once by simdjson's DOM parser, which validates the whole text first, so
// a malformed answer fails as a whole. Immutable once made: parsed on a worker thread, then read
// on the event loop by the typed decoders and by whoever asks for the general value.
#pragma once

#include "app/graphql/simdjson.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/graphql/json.h"

namespace vennari::graphql {

class AnswerDocument {
public:
    // None when simdjson refuses the text: it is not JSON, or it holds what only the general
    // value can (an integer beyond 64 bits); the caller then reads it as a general value.
    // `dataPath` leads from the root to the data: "data" in an HTTP answer, "payload", "data" in
    // a subscription's frame.
    static std::shared_ptr<const AnswerDocument> parse(
        std::string_view bytes, std::initializer_list<std::string_view> dataPath = {"data"});

    simdjson::dom::element root() const { return _document.root(); }
    // The member of an object's under `key` (the last of a repeated key, as in the general
    // value), or none when `object` is not an object or has no such member.
    static std::optional<simdjson::dom::element> member(simdjson::dom::element object,
                                                        std::string_view key);
    // The data at the path: none when absent or null, or a step on the way is not an object.
    std::optional<simdjson::dom::element> data() const;

private:
    simdjson::dom::document _document;
    std::vector<std::string> _dataPath;
};

// The general value of an element, with the kinds nlohmann's parser gives the same text
// (non-negative integers unsigned), so that both compare and print alike.
Json toGeneralValue(simdjson::dom::element element);

}  // namespace vennari::graphql
