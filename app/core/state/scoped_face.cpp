#include "app/core/state/scoped_face.h"

namespace vennari {

void ScopedFace::componentComplete() {
    complete();
    Q_EMIT stateChanged();
}

}  // namespace vennari
