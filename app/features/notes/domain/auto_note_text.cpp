#include "app/features/notes/domain/auto_note_text.h"

#include <algorithm>

#include "app/utils/ascii_text.h"

namespace vennari::notes {
namespace {

using Json = nlohmann::ordered_json;

bool hasAttribute(const Json& op, const char* key, const Json& value) {
    const auto attributes = op.find("attributes");
    if (attributes == op.end() || !attributes->is_object())
        return false;
    const auto found = attributes->find(key);
    return found != attributes->end() && *found == value;
}

void plainInsert(Json& out, const std::string& text) {
    if (!text.empty())
        out.push_back(Json{{"insert", text}});
}

}  // namespace

std::string toMarkdown(const Json& operations) {
    std::string out;
    if (!operations.is_array())
        return out;
    for (const auto& op : operations) {
        if (!op.is_object())
            continue;
        const auto insert = op.find("insert");
        // Embedded objects (images and the like) have no text to keep.
        if (insert == op.end() || !insert->is_string())
            continue;
        std::string text = insert->get<std::string>();
        if (hasAttribute(op, "b", true))
            text = "**" + text + "**";
        if (hasAttribute(op, "block", "ul")) {
            // The line end of a bullet item: the marker goes at the start of the current line,
            // and however many newlines the operation holds, it ends one line.
            const auto lineStart = out.rfind('\n');
            out.insert(lineStart == std::string::npos ? 0 : lineStart + 1, "• ");
            text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
            out += text;
            out += '\n';
            continue;
        }
        out += text;
    }
    return ascii::trim(out);
}

Json markdownToRichText(const std::string& text) {
    Json out = Json::array();
    std::size_t lineStart = 0;
    while (true) {
        const auto lineEnd = text.find('\n', lineStart);
        const std::string line = text.substr(
            lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
        // The shortest run between two "**" pairs, left to right, never across a line.
        std::size_t at = 0;
        while (true) {
            const auto open = line.find("**", at);
            if (open == std::string::npos)
                break;
            const auto close = line.find("**", open + 2);
            if (close == std::string::npos)
                break;
            plainInsert(out, line.substr(at, open - at));
            const std::string inner = line.substr(open + 2, close - open - 2);
            if (!inner.empty())
                out.push_back(Json{{"insert", inner}, {"attributes", {{"b", true}}}});
            at = close + 2;
        }
        plainInsert(out, line.substr(at));
        out.push_back(Json{{"insert", "\n"}});
        if (lineEnd == std::string::npos)
            break;
        lineStart = lineEnd + 1;
    }
    return out;
}

}  // namespace vennari::notes
