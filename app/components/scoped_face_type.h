// Describes the faces' base to QML tooling in the kit's module, which every view imports: the
// faces of each family's module name it as their base, and without its description qmllint
// cannot tell that they are QObjects with a stateChanged signal.
#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/core/state/scoped_face.h"

namespace vennari {

struct ScopedFaceType {
    Q_GADGET
    QML_FOREIGN(vennari::ScopedFace)
    QML_ANONYMOUS
};

}  // namespace vennari
