#include "app/components/kit_typeface.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>

#include "app/utils/country_flag.h"

namespace vennari {

namespace {
const char* const kEmojiFamily = "Noto Color Emoji";
}  // namespace

// The family is Theme.fontFamily's. An emoji that typeface lacks would otherwise come from
// whichever installed font has the character first, often as a black outline beside coloured
// ones in the same line.
void useKitTypeface() {
    const QString kit = QStringLiteral("Inter");
    QFont::insertSubstitution(kit, QString::fromLatin1(kEmojiFamily));
    QFont font = QGuiApplication::font();
    font.setFamily(kit);
    QGuiApplication::setFont(font);
}

bool kitDrawsFlags() {
    static const bool installed = QFontDatabase::hasFamily(QString::fromLatin1(kEmojiFamily));
    return installed;
}

std::string kitFlagOfNumber(std::string_view number) {
    return kitFlagOfRegion(flagCodeOfNumber(number));
}

std::string kitFlagOfRegion(std::string_view code) {
    return kitDrawsFlags() ? flagGlyphs(code) : std::string();
}

}  // namespace vennari
