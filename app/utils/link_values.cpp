#include "app/utils/link_values.h"

#include <QUrl>

namespace vennari::link_values {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

}  // namespace

bool isDialableNumber(std::string_view text) {
    int digits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c))
            ++digits;
        else if (c == '+') {
            if (i != 0)
                return false;
        } else if (c != ' ' && c != '-' && c != '.' && c != '(' && c != ')' && c != '*' && c != '#')
            return false;
    }
    return digits >= 1 && digits <= 20 && text.size() <= 40;
}

bool isPlainText(std::string_view text) {
    if (text.size() > kMaxValueBytes)
        return false;
    for (char c : text)
        if (isControl(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool isWebAddress(std::string_view text) {
    if (!isPlainText(text) || text.find(' ') != std::string_view::npos)
        return false;
    const QUrl url(QString::fromUtf8(text.data(), qsizetype(text.size())), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "https" || scheme == "http") && !url.host().isEmpty();
}

bool isIdentifier(std::string_view text) {
    if (text.empty() || text.size() > 128)
        return false;
    for (char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !isDigit(c) && c != '-' && c != '_' && c != '.' && c != ':' && c != '~')
            return false;
    }
    return true;
}

bool isMillisecondsOrEmpty(std::string_view text) {
    if (text.size() > 16)
        return false;
    for (char c : text)
        if (!isDigit(c))
            return false;
    return true;
}

}  // namespace vennari::link_values
