// The selected bottom tab of the home screen: 0 contacts, 1 calls, 2 the dial pad (the start),
// 3 messages, 4 campaigns. Tab switches go through the navigation helpers, which keep it in
// step with the router. UI thread only; owned by the application scope.
#pragma once

#include "app/core/state/bloc.h"

namespace vennari {

class BottomNavCubit : public Cubit<int> {
public:
    static constexpr int kKeypad = 2;
    BottomNavCubit() : Cubit("BottomNavCubit", kKeypad) {}
    void select(int tab) { emit(tab); }
    void resetTab() { emit(kKeypad); }
    bool isVuruzev() const { return state() == kKeypad; }
};

}  // namespace vennari
