#include "app/main/shell_face.h"

#include "app/core/state/run_detached.h"
#include "app/main/app_scope.h"
#include "app/main/shell_cubit.h"

namespace vennari {

ShellFace::ShellFace(QObject* parent) : ScopedFace(parent) {}

ShellFace::~ShellFace() = default;

void ShellFace::build(AppScope& scope) {
    _cubit = std::make_unique<ShellCubit>(scope.kit());
    follow(*_cubit);
    runDetached(_cubit->checkNativeBridge());
}

ShellFace::NativeBridge ShellFace::nativeBridge() const {
    if (!_cubit)
        return NativeBridge::Unavailable;
    switch (_cubit->state().nativeBridge) {
        case ShellState::NativeBridge::Checking:
            return NativeBridge::Checking;
        case ShellState::NativeBridge::Connected:
            return NativeBridge::Connected;
        case ShellState::NativeBridge::Unavailable:
            break;
    }
    return NativeBridge::Unavailable;
}

}  // namespace vennari
