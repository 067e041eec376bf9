// How a page comes in and goes, for the navigation's face and the page frames that move the pages:
// QML compares with PageMotion.Slide, PageMotion.Fade and PageMotion.None.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace vennari::PageMotionKind {
Q_NAMESPACE
QML_NAMED_ELEMENT(PageMotion)

enum Value {
    None,   // shown in place at once
    Slide,  // slides in from the right, and out to it
    Fade,   // fades in and out
};
Q_ENUM_NS(Value)

}  // namespace vennari::PageMotionKind
