#include "app/main/shell_cubit.h"

#include "kit/vennari_kit.h"

namespace vennari {

QCoro::Task<> ShellCubit::checkNativeBridge() {
    auto token = lifeToken();
    bool connected = co_await _kit.testConnection();
    if (!token.alive())
        co_return;  // closed or gone meanwhile
    emit(ShellState{}.withNativeBridge(connected ? ShellState::NativeBridge::Connected
                                                 : ShellState::NativeBridge::Unavailable));
}

}  // namespace vennari
