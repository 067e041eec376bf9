// A minimal state holder with a QML face, to test the face mechanism and the view harness.
#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/core/state/state_holder_face.h"

namespace vennari::test {

class CountCubit : public Cubit<int> {
public:
    CountCubit() : Cubit("CountCubit", 0) {}
    void increment() { emit(state() + 1); }
};

class CounterFace : public vennari::StateHolderFace {  // namespace written out for QML tooling
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY stateChanged)
public:
    explicit CounterFace(QObject* parent = nullptr) : StateHolderFace(parent) { follow(_cubit); }
    int count() const { return _cubit.state(); }
    Q_INVOKABLE void increment() { _cubit.increment(); }

private:
    CountCubit _cubit;
};

}  // namespace vennari::test
