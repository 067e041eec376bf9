#include "app/graphql/selection.h"

#include <array>

namespace vennari::graphql {
namespace {

// Which bytes a GraphQL name may hold (a digit not first).
constexpr auto kNameChars = [] {
    std::array<bool, 256> table{};
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] = true;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = true;
    table['_'] = true;
    return table;
}();

bool plainName(std::string_view key) {
    if (key.empty() || (key[0] >= '0' && key[0] <= '9'))
        return false;
    for (const char c : key) {
        if (!kNameChars[static_cast<unsigned char>(c)])
            return false;
    }
    return true;
}

bool hasTypename(const Json& selection) {
    for (auto it = selection.begin(); it != selection.end(); ++it) {
        if (it.key() == std::string_view("__typename"))
            return true;
    }
    return false;
}

void openSet(std::string& out, const Json& selection) {
    out += '{';
    if (!hasTypename(selection))
        out.append(std::string_view(" __typename"));
}

// A map's opening: with the document's __typename step, `{` and " __typename" unless the map
// selects it already.
template <bool kTyped>
void openMap(std::string& out, const Json& selection) {
    if constexpr (kTyped)
        openSet(out, selection);
    else
        out += '{';
}

// Whether a key may stand in the text: with the typename step only plain names do (the text is
// then refused), without it every key is written as it is.
template <bool kTyped>
bool writable(std::string_view key) {
    if constexpr (kTyped)
        return plainName(key);
    else
        return true;
}

// The nested text of `selection` as it stands at `indent`: entries joined by "\n" + indent, a map
// entry as `key {`, its own entries two spaces deeper, and `}` at indent. Written in one pass into
// `out`: the same text as indenting each level's rendering again at every level above it. False
// for a key the typed text refuses.
template <bool kTyped>
bool appendNested(std::string& out, const Json& selection, std::string& indent) {
    bool first = true;
    for (auto it = selection.begin(); it != selection.end(); ++it) {
        if (!writable<kTyped>(it.key()))
            return false;
        if (!first) {
            out += '\n';
            out += indent;
        }
        first = false;
        out += it.key();
        if (it.value().is_object()) {
            out += ' ';
            openMap<kTyped>(out, it.value());
            out += '\n';
            out += indent;
            out += "  ";
            indent += "  ";
            // An empty nested map still gives its indentation line.
            if (!appendNested<kTyped>(out, it.value(), indent))
                return false;
            indent.resize(indent.size() - 2);
            out += '\n';
            out += indent;
            out += '}';
        }
    }
    return true;
}

template <bool kTyped>
bool appendPredefined(std::string& out, const Json& selection);

// One entry of the predefined selections: its key and, for a map, the map's entries on the
// same line in braces.
template <bool kTyped>
bool appendPredefinedField(std::string& out, const std::string& key, const Json& value) {
    out += key;
    if (!value.is_object())
        return true;
    out += ' ';
    openMap<kTyped>(out, value);
    out += ' ';
    if (!appendPredefined<kTyped>(out, value))
        return false;
    out += " }";
    return true;
}

// The predefined selections' text: entries a line each, an inline fragment's entries indented
// under it, a nested map on its entry's line.
template <bool kTyped>
bool appendPredefined(std::string& out, const Json& selection) {
    bool first = true;
    for (auto it = selection.begin(); it != selection.end(); ++it) {
        if (!first)
            out += '\n';
        first = false;
        const std::string& key = it.key();
        if (key == "__typename") {
            out += key;
            continue;
        }
        if (key.starts_with("... on ")) {
            if (!writable<kTyped>(std::string_view(key).substr(7)))
                return false;
            out += key;
            out += " {\n";
            bool firstInner = true;
            const Json& inner = it.value().is_object() ? it.value() : Json::object();
            for (auto in = inner.begin(); in != inner.end(); ++in) {
                if (!writable<kTyped>(in.key()))
                    return false;
                if (!firstInner)
                    out += '\n';
                firstInner = false;
                out += "    ";
                if (!appendPredefinedField<kTyped>(out, in.key(), in.value()))
                    return false;
            }
            out += "\n  }";
            continue;
        }
        if (!writable<kTyped>(key) || !appendPredefinedField<kTyped>(out, key, it.value()))
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> renderSelectionWithTypename(const Json& selection) {
    std::string out;
    if (!appendSelectionWithTypename(out, selection))
        return std::nullopt;
    return out;
}

bool appendSelectionWithTypename(std::string& out, const Json& selection) {
    // The top level is a nested level at the operation's own indentation.
    std::string indent = "    ";
    return appendNested<true>(out, selection, indent);
}

std::optional<std::string> renderPredefinedWithTypename(const Json& selection) {
    std::string out;
    if (!appendPredefined<true>(out, selection))
        return std::nullopt;
    return out;
}

bool selectsTypename(const Json& selection) {
    return hasTypename(selection);
}

bool appendPredefinedWithTypename(std::string& out, const Json& selection) {
    return appendPredefined<true>(out, selection);
}

std::string generateNestedFields(const Json& selection) {
    std::string out;
    std::string indent;
    appendNested<false>(out, selection, indent);
    return out;
}

std::string renderSelection(const Json& selection) {
    std::string out;
    out.reserve(1024);
    std::string indent = "    ";
    appendNested<false>(out, selection, indent);
    return out;
}

std::string renderPredefined(const Json& selection) {
    std::string out;
    appendPredefined<false>(out, selection);
    return out;
}

const Json& predefinedEntry(const Json& table, std::string_view key, std::string_view rootField) {
    static const Json empty = Json::object();
    const auto entry = table.find(std::string(key));
    if (entry == table.end() || !entry->is_object())
        return empty;
    const auto selection = entry->find(std::string(rootField));
    if (selection == entry->end() || !selection->is_object())
        return empty;
    return *selection;
}

std::string documentHead(OperationKind kind, std::string_view name,
                         std::span<const VariableDeclaration> variables) {
    std::string out = kind == OperationKind::Query      ? "query "
                      : kind == OperationKind::Mutation ? "mutation "
                                                        : "subscription ";
    out += name;
    std::string arguments;
    if (!variables.empty()) {
        out += '(';
        arguments += '(';
        for (size_t i = 0; i < variables.size(); ++i) {
            if (i) {
                out += ", ";
                arguments += ", ";
            }
            out += '$';
            out += variables[i].name;
            out += ": ";
            out += variables[i].type;
            arguments += variables[i].name;
            arguments += ": $";
            arguments += variables[i].name;
        }
        out += ')';
        arguments += ')';
    }
    out += " {\n  ";
    out += name;
    out += arguments;
    out += " {\n  ";
    return out;
}

std::string documentText(std::string_view head, std::string_view selectionText) {
    std::string out(head);
    out += selectionText;
    out += "\n  }\n}\n";
    return out;
}

}  // namespace vennari::graphql
