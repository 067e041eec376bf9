#include "app/graphql/selection.h"

namespace vennari::graphql {
namespace {

// Every "\n" of text replaced by "\n" + indent.
std::string indentLines(std::string_view text, std::string_view indent) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\n')
            out += indent;
    }
    return out;
}

}  // namespace

std::string generateNestedFields(const Json& selection) {
    std::string out;
    bool first = true;
    for (auto it = selection.begin(); it != selection.end(); ++it) {
        if (!first)
            out += '\n';
        first = false;
        out += it.key();
        if (it.value().is_object()) {
            out += " {\n  ";
            // An empty nested map still gives its indentation line: splitting "" gives one piece.
            out += indentLines(generateNestedFields(it.value()), "  ");
            out += "\n}";
        }
    }
    return out;
}

std::string renderSelection(const Json& selection) {
    std::string out;
    bool first = true;
    for (auto it = selection.begin(); it != selection.end(); ++it) {
        if (!first)
            out += "\n    ";
        first = false;
        out += it.key();
        if (it.value().is_object()) {
            out += " {\n      ";
            out += indentLines(generateNestedFields(it.value()), "      ");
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
