#include "app/core/state/scoped_face.h"

namespace vennari {

void ScopedFace::componentComplete() {
    if (auto* lookup = dynamic_cast<FaceScopeLookup*>(this))
        lookup->completeFrom(qmlEngine(this));
    else
        complete();
    Q_EMIT stateChanged();
}

}  // namespace vennari
