// A filter and sort order over one record type, rendered to SQL from schema names only: every
// value is a bound argument, and a substring search escapes the LIKE wildcards of the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app_storage/object_db/schema.h"

namespace vennari::storage {

using QueryValue = std::variant<std::monostate, std::string, int64_t, double, bool, Timestamp>;

class Query {
public:
    // `property` equals `value` (an empty value matches an absent property).
    Query& equals(std::string property, QueryValue value);
    // `property` holds `text` as a substring, ignoring ASCII letter case. On a full-text
    // property a text of three or more characters is looked up in its index first.
    Query& contains(std::string property, std::string text);
    Query& sortBy(std::string property, bool ascending = true);

    struct Rendered {
        std::string where;  // "" or " WHERE ..."
        std::string order;  // " ORDER BY ..."
        std::vector<QueryValue> arguments;
    };
    // Throws StorageError for a property the type does not have.
    Rendered render(const TypeInfo& type) const;

private:
    struct Filter {
        std::string property;
        bool substring = false;
        QueryValue value;
        std::string text;  // the searched text of a substring filter
    };
    struct Sort {
        std::string property;
        bool ascending = true;
    };
    std::vector<Filter> _filters;
    std::vector<Sort> _sorts;
};

// The LIKE pattern that finds `text` anywhere, with %, _ and \ escaped (ESCAPE '\').
std::string likeSubstringPattern(const std::string& text);
// The full-text query that asks for every trigram of `text` (quotes doubled), or "" when the
// text is too short for a trigram index (fewer than three characters).
std::string trigramQuery(const std::string& text);

void bindQueryValue(Statement& statement, int index, const QueryValue& value);

}  // namespace vennari::storage
