/*
 * Recursive parser that turns selection text into nested JSON objects, with true for each plain
 * field. The cursor `at` is shared by reference through the recursion, so an outer set resumes
 * right after the brace that closed the inner one.
 */
#include "app/services/domain/selection_text.h"

#include <cctype>
#include <stdexcept>

namespace vennari {

namespace {

graphql::Json parseSet(std::string_view text, size_t& at, bool nested) {
    graphql::Json out = graphql::Json::object();
    std::string last;
    while (at < text.size()) {
        const char c = text[at];
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            ++at;
        } else if (c == '{') {
            if (last.empty())
                throw std::invalid_argument("selection: a set without a field");
            ++at;
            // Replaces the true stored when the name was read: in "value { id }", value is first
            // true, then {"id": true}. Clearing `last` makes a second set straight after this one
            // throw.
            out[last] = parseSet(text, at, true);
            last.clear();
        } else if (c == '}') {
            if (!nested)
                throw std::invalid_argument("selection: unbalanced braces");
            ++at;
            return out;
        } else {
            const size_t start = at;
            while (at < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
                ++at;
            if (start == at)
                throw std::invalid_argument("selection: unexpected character");
            last = std::string(text.substr(start, at - start));
            out[last] = true;
        }
    }
    if (nested)
        throw std::invalid_argument("selection: unbalanced braces");
    return out;
}

}  // namespace

graphql::Json selectionFromText(std::string_view text) {
    size_t at = 0;
    return parseSet(text, at, false);
}

}  // namespace vennari
