#include "app/utils/name_parser.h"

#include <QString>
#include <QStringList>

namespace vennari {

NameParts parseFullName(std::optional<std::string_view> name) {
    if (!name)
        return {};
    const QString text = QString::fromUtf8(name->data(), qsizetype(name->size())).trimmed();
    if (text.isEmpty())
        return {};
    QStringList words;
    QString current;
    for (const QChar c : text) {
        if (c == u',' || c.isSpace()) {
            if (!current.isEmpty())
                words.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        words.append(current);
    for (QString& w : words) {
        w = w.trimmed().toLower();
        if (!w.isEmpty())
            w[0] = w[0].toUpper();
    }
    if (words.size() == 3)
        return {(words[0] + u' ' + words[1]).toStdString(), words[2].toStdString()};
    return {words.value(0).toStdString(), words.value(1).toStdString()};
}

NameParts firstTwoWords(std::string_view text) {
    NameParts parts;
    std::string* word = &parts.firstName;
    for (char c : text) {
        if (c != ' ') {
            word->push_back(c);
        } else if (!word->empty()) {
            if (word == &parts.lastName)
                break;
            word = &parts.lastName;
        }
    }
    return parts;
}

}  // namespace vennari
