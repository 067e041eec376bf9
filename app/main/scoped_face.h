// The base of every face whose state holder is built from the application scope. QML creates
// the face, sets its properties, then completes it: only then does the face know its engine
// (qmlEngine(this)), so the holder is built in build(), not in the constructor. A view test
// thus gives a face fakes by attaching a scope built from them to its engine before loading.
// UI thread only; owned by the QML object tree that declares it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQmlParserStatus>

#include "app/core/state/state_holder_face.h"

namespace vennari {

class AppScope;

// Bases are named with their namespace: Qt 6.4's QML type registrar matches base classes by
// the name written here, and without it QML tooling cannot tell that a face is a QObject.
class ScopedFace : public vennari::StateHolderFace, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS  // known to QML tooling as a QObject base, not creatable
        public : using StateHolderFace::StateHolderFace;

    void classBegin() override {}
    // Calls build() with the engine's scope and then announces the new state; without a scope
    // (no engine, or an engine that has none) the face stays without a holder.
    void componentComplete() override;

protected:
    // Creates the holder from `scope`, follows it and starts it. Called at most once.
    virtual void build(AppScope& scope) = 0;
};

}  // namespace vennari
