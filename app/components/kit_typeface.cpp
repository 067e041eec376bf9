#include "app/components/kit_typeface.h"

#include <QFont>
#include <QGuiApplication>
#include <QString>

namespace vennari {

// The family is Theme.fontFamily's. An emoji that typeface lacks would otherwise come from
// whichever installed font has the character first, often as a black outline beside coloured
// ones in the same line.
void useKitTypeface() {
    const QString kit = QStringLiteral("Inter");
    QFont::insertSubstitution(kit, QStringLiteral("Noto Color Emoji"));
    QFont font = QGuiApplication::font();
    font.setFamily(kit);
    QGuiApplication::setFont(font);
}

}  // namespace vennari
