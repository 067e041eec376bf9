/*
 * Splits the document into tokens, walks them once with a stack of open selection sets, and
 * splices text into a copy of the source. A set's fate is settled at its closing brace, when its
 * own fields have all been seen, so the walk only collects offsets and the copy is built
 * afterwards. Tokens are views into the caller's text, which must outlive them.
 */
#include "app/graphql/document.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace vennari::graphql {
namespace {

enum class Tok : unsigned char { Name, Punct, Spread, Value };

struct Token {
    Tok kind;
    std::string_view text;
    size_t end;  // offset just past the token
};

bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// Strings, numbers and names each become one token, so a brace inside a string or comment never
// reaches the brace matching. Any byte that fits no other case becomes a one-character Punct; only
// unterminated strings are refused here.
std::vector<Token> tokenise(std::string_view s) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '\xEF' ||
            c == '\xBB' || c == '\xBF') {
            ++i;
        } else if (c == '#') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r')
                ++i;
        } else if (c == '"') {
            const size_t start = i;
            // Tested before the ordinary string, which would take the first two quotes as an empty
            // string.
            if (s.substr(i, 3) == "\"\"\"") {
                i += 3;
                for (;;) {
                    if (i >= s.size())
                        throw std::invalid_argument("GraphQL document: unterminated block string");
                    // An escaped triple quote is stepped over whole, otherwise its quotes would
                    // end the block early.
                    if (s[i] == '\\' && s.substr(i, 4) == "\\\"\"\"") {
                        i += 4;
                    } else if (s.substr(i, 3) == "\"\"\"") {
                        i += 3;
                        break;
                    } else {
                        ++i;
                    }
                }
            } else {
                ++i;
                for (;;) {
                    if (i >= s.size() || s[i] == '\n')
                        throw std::invalid_argument("GraphQL document: unterminated string");
                    if (s[i] == '\\') {
                        // Skips the escaped character too, so \" does not close the string. If
                        // this passes the end of the text, the check at the top of the loop
                        // throws.
                        i += 2;
                    } else if (s[i] == '"') {
                        ++i;
                        break;
                    } else {
                        ++i;
                    }
                }
            }
            out.push_back({Tok::Value, s.substr(start, i - start), i});
        } else if (s.substr(i, 3) == "...") {
            out.push_back({Tok::Spread, s.substr(i, 3), i + 3});
            i += 3;
        } else if (isNameStart(c)) {
            const size_t start = i;
            while (i < s.size() && isNameChar(s[i]))
                ++i;
            out.push_back({Tok::Name, s.substr(start, i - start), i});
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const size_t start = i++;
            while (i < s.size() && (isNameChar(s[i]) || s[i] == '.' || s[i] == '+' || s[i] == '-'))
                ++i;
            out.push_back({Tok::Value, s.substr(start, i - start), i});
        } else {
            out.push_back({Tok::Punct, s.substr(i, 1), i + 1});
            ++i;
        }
    }
    return out;
}

struct Set {
    size_t insertAt;  // offset just past the "{"
    bool wantsTypename;
    bool hasTypename = false;
};

// Index of the token before `i`, stepping back over balanced (...) groups and directives, so
// that the token found is what the "{" at `i` belongs to.
long ownerOf(const std::vector<Token>& t, long i) {
    // Signed, so that running off the front gives a negative index, which the caller tests for. In
    // `user(id: 1) @include(if: $a) {` the steps are over `(if: $a)`, over `@include`, over `(id:
    // 1)`, and `user` is returned.
    long j = i - 1;
    for (;;) {
        if (j >= 0 && t[j].kind == Tok::Punct && t[j].text == ")") {
            int depth = 0;
            for (; j >= 0; --j) {
                if (t[j].kind == Tok::Punct && t[j].text == ")")
                    ++depth;
                else if (t[j].kind == Tok::Punct && t[j].text == "(" && --depth == 0)
                    break;
            }
            --j;
            continue;
        }
        if (j >= 1 && t[j].kind == Tok::Name && t[j - 1].kind == Tok::Punct &&
            t[j - 1].text == "@") {
            j -= 2;
            continue;
        }
        return j;
    }
}

}  // namespace

std::string withTypename(std::string_view text) {
    const std::vector<Token> t = tokenise(text);
    std::vector<Set> open;
    std::vector<size_t> inserts;
    int parens = 0;            // inside arguments or variable definitions: braces are values
    std::string_view defKind;  // first token of the definition being read
    for (long i = 0; i < static_cast<long>(t.size()); ++i) {
        const Token& tok = t[i];
        if (tok.kind == Tok::Punct && (tok.text == "(" || tok.text == "[")) {
            ++parens;
            continue;
        }
        if (tok.kind == Tok::Punct && (tok.text == ")" || tok.text == "]")) {
            --parens;
            continue;
        }
        if (parens > 0)
            continue;
        // Runs before the brace test, so a document opening with a bare "{" has "{" as its kind
        // and is treated like a query.
        if (open.empty() && defKind.empty())
            defKind = tok.text;
        if (tok.kind == Tok::Punct && tok.text == "{") {
            bool wants;
            if (open.empty()) {
                wants = defKind != "subscription";
            } else {
                const long owner = ownerOf(t, i);
                // Matches `... {` and `... on User {`; with directives in between, ownerOf has
                // already stepped back over them.
                const bool inlineFragment =
                    (owner >= 0 && t[owner].kind == Tok::Spread) ||
                    (owner >= 2 && t[owner].kind == Tok::Name && t[owner - 1].text == "on" &&
                     t[owner - 2].kind == Tok::Spread);
                wants = !inlineFragment;
            }
            open.push_back({tok.end, wants});
        } else if (tok.kind == Tok::Punct && tok.text == "}") {
            if (open.empty())
                throw std::invalid_argument("GraphQL document: unbalanced \"}\"");
            // Inner sets close before outer ones, so offsets are collected out of text order.
            if (open.back().wantsTypename && !open.back().hasTypename)
                inserts.push_back(open.back().insertAt);
            open.pop_back();
            if (open.empty())
                defKind = {};
        } else if (!open.empty() && tok.kind == Tok::Name && tok.text == "__typename") {
            // `@__typename` names a directive, and in `__typename: id` the name is only an alias
            // for another field; neither selects it.
            const bool directive = i > 0 && t[i - 1].kind == Tok::Punct && t[i - 1].text == "@";
            const bool alias = i + 1 < static_cast<long>(t.size()) && t[i + 1].text == ":";
            if (!directive && !alias)
                open.back().hasTypename = true;
        }
    }
    if (!open.empty() || parens != 0)
        throw std::invalid_argument("GraphQL document: unclosed selection set");
    std::string out;
    // 11 is the length of " __typename" with its leading space.
    out.reserve(text.size() + inserts.size() * 11);
    // The splice below copies forward from one offset to the next and needs them ascending. For
    // `query { user { id } }` they arrive as 14, 7 and, sorted, give `query { __typename user {
    // __typename id } }`.
    std::sort(inserts.begin(), inserts.end());
    size_t from = 0;
    for (size_t at : inserts) {
        out.append(text.substr(from, at - from));
        out += " __typename";
        from = at;
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace vennari::graphql
