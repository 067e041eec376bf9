/*
 * Converts a note between its stored text and the editor's QTextDocument, both ways through a JSON
 * list of insert operations. Text runs and line ends are separate operations, and a line end is an
 * insert of a single newline. Both functions rely on one document block standing for one stored
 * line.
 */
#include "app/features/call_details/presentation/auto_note_document.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <vector>

#include "app/features/notes/domain/auto_note_text.h"

namespace vennari::call_details {

void writeNote(QTextDocument& document, const std::string& stored) {
    document.clear();
    QTextCursor cursor(&document);
    QTextCharFormat plain;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Every line of the stored text ends with its own newline: one block per line.
    std::vector<std::vector<nlohmann::ordered_json>> lines(1);
    for (const auto& op : notes::markdownToRichText(stored)) {
        if (op.value("insert", std::string()) == "\n")
            lines.emplace_back();
        else
            lines.back().push_back(op);
    }
    // Drops the empty line opened after the last newline: "a", newline, "b", newline gives three
    // entries, of which two become blocks.
    lines.pop_back();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A cleared document already has one empty block, which takes the first line.
        if (i > 0)
            cursor.insertBlock();
        for (const auto& op : lines[i])
            cursor.insertText(QString::fromStdString(op.value("insert", std::string())),
                              op.contains("attributes") ? bold : plain);
    }
}

std::string readNote(const QTextDocument& document) {
    nlohmann::ordered_json ops = nlohmann::ordered_json::array();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            nlohmann::ordered_json op{{"insert", fragment.text().toStdString()}};
            if (fragment.charFormat().fontWeight() >= QFont::Bold)
                op["attributes"] = {{"b", true}};
            ops.push_back(std::move(op));
        }
        // The list mark sits on the newline because it belongs to the whole block; an empty block
        // still adds its newline.
        nlohmann::ordered_json end{{"insert", "\n"}};
        if (block.textList())
            end["attributes"] = {{"block", "ul"}};
        ops.push_back(std::move(end));
    }
    return notes::toMarkdown(ops);
}

}  // namespace vennari::call_details
