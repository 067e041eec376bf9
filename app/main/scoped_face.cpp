#include "app/main/scoped_face.h"

#include <QQmlEngine>

#include "app/main/app_scope.h"

namespace vennari {

void ScopedFace::componentComplete() {
    auto* scope = AppScope::of(qmlEngine(this));
    if (!scope)
        return;
    build(*scope);
    // Bindings read the face before it completed, when it had no holder yet.
    Q_EMIT stateChanged();
}

}  // namespace vennari
