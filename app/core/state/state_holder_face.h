// The QObject face of a state holder for QML: a feature's face derives from StateHolderFace,
// declares its state as properties NOTIFY stateChanged, and forwards QML calls to its holder as
// events or method calls. The face owns nothing but its subscription. A face whose holder is
// built from a scope attached to its engine derives from ScopedFace (scoped_face.h), which
// builds it once QML has completed the face.
#pragma once

#include <QObject>

#include "app/core/state/bloc.h"

namespace vennari {

class StateHolderFace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void stateChanged();

protected:
    template <class State>
    void follow(Cubit<State>& holder) {
        _subscription = holder.listen([this](const State&) { Q_EMIT stateChanged(); });
    }

private:
    Subscription _subscription;
};

}  // namespace vennari
