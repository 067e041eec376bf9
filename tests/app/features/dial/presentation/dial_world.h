// The keypad page's world for its tests: the real call state holder over the call layer in
// memory (tests/app/bloc/call), handed to a QML engine through the call scope as the start-up
// hands the real one.
#pragma once

#include <QQmlEngine>

#include "app/features/dial/presentation/call_face.h"
#include "tests/app/bloc/call/call_bloc_fakes.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Dial();

namespace vennari::test {

struct DialWorld {
    CallBlocWorld calls;
    std::vector<std::string> tracked;

    void attachTo(QQmlEngine& engine) {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Dial();
        dial::CallScope::Parts parts;
        parts.calls = calls.bloc.get();
        parts.clock = &calls.clock;
        parts.userRole = [] { return std::optional<std::string>("AGENT"); };
        parts.track = [this](const std::string& event, const std::string& source) {
            tracked.push_back(event + " " + source);
        };
        dial::CallScope::attach(engine, std::make_unique<dial::CallScope>(std::move(parts)));
    }
    FakeCallLayer& layer() { return calls.layer; }
};

}  // namespace vennari::test
