// State of the placeholder shell shown until the start-up screens exist: whether the native
// plug-in answers. UI thread only; owned by its QML face.
#pragma once

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"

namespace vennari {

class VennariKit;

struct ShellState {
    enum class NativeBridge { Checking, Connected, Unavailable };
    NativeBridge nativeBridge = NativeBridge::Checking;

    ShellState withNativeBridge(NativeBridge value) const {
        auto copy = *this;
        copy.nativeBridge = value;
        return copy;
    }
    friend bool operator==(const ShellState&, const ShellState&) = default;
};

class ShellCubit : public Cubit<ShellState> {
public:
    explicit ShellCubit(VennariKit& kit) : Cubit("ShellCubit", ShellState{}), _kit(kit) {}
    // Asks the plug-in once; the answer moves the state to Connected or Unavailable.
    QCoro::Task<> checkNativeBridge();

private:
    VennariKit& _kit;
};

}  // namespace vennari
