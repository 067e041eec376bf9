// The AI AutoNote editor's document and the note's stored text: the text is written into the
// document line by line with its bold runs bold, and the document is read back (bold runs,
// bullet-list lines) as stored text. UI thread, like the documents.
#pragma once

#include <string>

class QTextDocument;

namespace vennari::call_details {

void writeNote(QTextDocument& document, const std::string& stored);
std::string readNote(const QTextDocument& document);

}  // namespace vennari::call_details
