#include "app/main/shell_face.h"

#include "app/main/app_context.h"
#include "app/main/shell_cubit.h"

namespace vennari {

ShellFace::ShellFace(QObject* parent) : StateHolderFace(parent) {
    auto* context = AppContext::current();
    if (!context)
        return;  // no running application: the view shows "unavailable"
    _cubit = std::make_unique<ShellCubit>(context->kit());
    follow(*_cubit);
    _cubit->checkNativeBridge();
}

ShellFace::~ShellFace() = default;

ShellFace* ShellFace::create(QQmlEngine*, QJSEngine*) {
    return new ShellFace();
}

QString ShellFace::nativeBridge() const {
    if (!_cubit)
        return QStringLiteral("unavailable");
    switch (_cubit->state().nativeBridge) {
        case ShellState::NativeBridge::Checking:
            return QStringLiteral("checking");
        case ShellState::NativeBridge::Connected:
            return QStringLiteral("connected");
        case ShellState::NativeBridge::Unavailable:
            break;
    }
    return QStringLiteral("unavailable");
}

}  // namespace vennari
