// Selection text and document text of an operation. A selection map is a Json object from field
// name to a nested selection map (an object) or anything else (a plain field; false too).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/graphql/json.h"

namespace vennari::graphql {

// The nested part: entries joined by "\n", a map entry as `key {`, its lines indented two more
// spaces, and `}`.
std::string generateNestedFields(const Json& selection);

// The top level of an operation's selection: entries joined by "\n    "; a map entry as
// `key {\n      ` + nested text (lines at six spaces) + `\n    }`.
std::string renderSelection(const Json& selection);

// A predefined table's selection: entries joined by "\n" with no indentation; a map entry as
// `key { ` + its own rendering + ` }`, so a nested selection opens and closes on the lines of its
// first and last fields. An entry "... on T" renders as the key, " {\n", its entries at four
// spaces (a map one as `    key { ... }`) joined by "\n", and "\n  }".
std::string renderPredefined(const Json& selection);

// The same texts as renderSelection and renderPredefined with the document's __typename step
// already applied to the sets they open (each nested set that does not select `__typename` gets it
// first; inline fragments do not). Written in the same pass, which is much cheaper than parsing
// the text again. None when a key is not a plain field name (or "... on " and a name in a
// predefined map): such text is left to the parser of document.h.
std::optional<std::string> renderSelectionWithTypename(const Json& selection);
std::optional<std::string> renderPredefinedWithTypename(const Json& selection);
// The same, appended to `out`; false (with `out` partly written) where the above give none.
bool appendSelectionWithTypename(std::string& out, const Json& selection);
bool appendPredefinedWithTypename(std::string& out, const Json& selection);
// Whether the map selects `__typename` among its own fields.
bool selectsTypename(const Json& selection);

// table[key][rootField], or an empty map when either is missing.
const Json& predefinedEntry(const Json& table, std::string_view key, std::string_view rootField);

enum class OperationKind { Query, Mutation, Subscription };

struct VariableDeclaration {
    std::string_view name;  // without "$"
    std::string_view type;  // GraphQL type text, "ID!" or "[String!]"
};

// "query name($a: A, $b: B) {\n  name(a: $a, b: $b) {\n  "; no parentheses without variables.
std::string documentHead(OperationKind kind, std::string_view name,
                         std::span<const VariableDeclaration> variables);

// Head, selection text and the closing "\n  }\n}\n".
std::string documentText(std::string_view head, std::string_view selectionText);

}  // namespace vennari::graphql
