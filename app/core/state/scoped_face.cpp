/*
 * Completes a face through its ScopeOf base or, without one, through complete().
 */
#include "app/core/state/scoped_face.h"

namespace vennari {

bool ScopedFace::available() const {
    return _lookup && _lookup->hasScope();
}

void ScopedFace::componentComplete() {
    if (auto* lookup = dynamic_cast<FaceScopeLookup*>(this)) {
        lookup->completeFrom(qmlEngine(this));
        // Kept only after the build step, so until then the base available() answers false.
        _lookup = lookup;
    } else {
        complete();
    }
    Q_EMIT stateChanged();
}

}  // namespace vennari
