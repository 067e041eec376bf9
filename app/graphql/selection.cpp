#include "app/graphql/selection.h"

namespace vennari::graphql {
namespace {

// The nested text of `selection` as it stands at `indent`: entries joined by "\n" + indent, a map
// entry as `key {`, its own entries two spaces deeper, and `}` at indent. Written in one pass into
// `out`: the same text as indenting each level's rendering again at every level above it.
void appendNested(std::string& out, const Json& selection, std::string& indent) {
    bool first = true;
    for (auto it = selection.begin(); it != selection.end(); ++it) {
        if (!first) {
            out += '\n';
            out += indent;
        }
        first = false;
        out += it.key();
        if (it.value().is_object()) {
            out += " {\n";
            out += indent;
            out += "  ";
            indent += "  ";
            // An empty nested map still gives its indentation line.
            appendNested(out, it.value(), indent);
            indent.resize(indent.size() - 2);
            out += '\n';
            out += indent;
            out += '}';
        }
    }
}

bool plainName(std::string_view key) {
    if (key.empty())
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

void openSet(std::string& out, const Json& selection) {
    out += '{';
    if (!selection.contains("__typename"))
        out += " __typename";
}

bool appendNestedTyped(std::string& out, const Json& selection, std::string& indent) {
    bool first = true;
    for (auto it = selection.begin(); it != selection.end(); ++it) {
        if (!plainName(it.key()))
            return false;
        if (!first) {
            out += '\n';
            out += indent;
        }
        first = false;
        out += it.key();
        if (it.value().is_object()) {
            out += ' ';
            openSet(out, it.value());
            out += '\n';
            out += indent;
            out += "  ";
            indent += "  ";
            if (!appendNestedTyped(out, it.value(), indent))
                return false;
            indent.resize(indent.size() - 2);
            out += '\n';
            out += indent;
            out += '}';
        }
    }
    return true;
}

bool appendPredefinedTyped(std::string& out, const Json& selection) {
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
            if (!plainName(std::string_view(key).substr(7)))
                return false;
            out += key;
            out += " {\n";
            bool firstInner = true;
            const Json& inner = it.value().is_object() ? it.value() : Json::object();
            for (auto in = inner.begin(); in != inner.end(); ++in) {
                if (!plainName(in.key()))
                    return false;
                if (!firstInner)
                    out += '\n';
                firstInner = false;
                out += "    ";
                out += in.key();
                if (in.value().is_object()) {
                    out += ' ';
                    openSet(out, in.value());
                    out += ' ';
                    if (!appendPredefinedTyped(out, in.value()))
                        return false;
                    out += " }";
                }
            }
            out += "\n  }";
            continue;
        }
        if (!plainName(key))
            return false;
        out += key;
        if (it.value().is_object()) {
            out += ' ';
            openSet(out, it.value());
            out += ' ';
            if (!appendPredefinedTyped(out, it.value()))
                return false;
            out += " }";
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> renderSelectionWithTypename(const Json& selection) {
    std::string out;
    out.reserve(2048);
    std::string indent = "      ";
    bool first = true;
    for (auto it = selection.begin(); it != selection.end(); ++it) {
        if (!plainName(it.key()))
            return std::nullopt;
        if (!first)
            out += "\n    ";
        first = false;
        out += it.key();
        if (it.value().is_object()) {
            out += ' ';
            openSet(out, it.value());
            out += "\n      ";
            if (!appendNestedTyped(out, it.value(), indent))
                return std::nullopt;
            out += "\n    }";
        }
    }
    return out;
}

std::optional<std::string> renderPredefinedWithTypename(const Json& selection) {
    std::string out;
    out.reserve(2048);
    if (!appendPredefinedTyped(out, selection))
        return std::nullopt;
    return out;
}

std::string generateNestedFields(const Json& selection) {
    std::string out;
    std::string indent;
    appendNested(out, selection, indent);
    return out;
}

std::string renderSelection(const Json& selection) {
    std::string out;
    out.reserve(1024);
    std::string indent = "      ";
    bool first = true;
    for (auto it = selection.begin(); it != selection.end(); ++it) {
        if (!first)
            out += "\n    ";
        first = false;
        out += it.key();
        if (it.value().is_object()) {
            out += " {\n      ";
            appendNested(out, it.value(), indent);
            out += "\n    }";
        }
    }
    return out;
}

std::string renderPredefined(const Json& selection) {
    std::string out;
    bool first = true;
    for (auto it = selection.begin(); it != selection.end(); ++it) {
        if (!first)
            out += '\n';
        first = false;
        const std::string& key = it.key();
        out += key;
        if (key == "__typename")
            continue;
        if (key.starts_with("... on ")) {
            out += " {\n";
            bool firstInner = true;
            const Json& inner = it.value().is_object() ? it.value() : Json::object();
            for (auto in = inner.begin(); in != inner.end(); ++in) {
                if (!firstInner)
                    out += '\n';
                firstInner = false;
                out += "    ";
                out += in.key();
                if (in.value().is_object()) {
                    out += " { ";
                    out += renderPredefined(in.value());
                    out += " }";
                }
            }
            out += "\n  }";
        } else if (it.value().is_object()) {
            out += " { ";
            out += renderPredefined(it.value());
            out += " }";
        }
    }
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
