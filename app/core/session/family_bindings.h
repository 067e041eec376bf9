// The signed-in session's list of family bindings: built from a list of makers in that order
// (the families that publish ports before the ones that read them), and destroyed in reverse.
// UI thread only; owned by the session.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "app/core/session/session_context.h"

namespace vennari {

class FamilyBindings {
public:
    FamilyBindings() = default;
    ~FamilyBindings() { clear(); }
    FamilyBindings(const FamilyBindings&) = delete;
    FamilyBindings& operator=(const FamilyBindings&) = delete;

    // Builds each family's binding over `context` (the session's, or a test's own), in the order
    // of `makers`.
    template <class Context, std::size_t N>
    void start(std::unique_ptr<FamilyBinding> (*const (&makers)[N])(Context&), Context& context) {
        for (const auto make : makers)
            _bindings.push_back(make(context));
    }
    // The call layer goes: each binding lets go of it, the last built first.
    void endCallLayer() {
        for (auto it = _bindings.rbegin(); it != _bindings.rend(); ++it)
            (*it)->endCallLayer();
    }
    // Destroys the bindings, the last built first.
    void clear() {
        while (!_bindings.empty())
            _bindings.pop_back();
    }
    bool empty() const { return _bindings.empty(); }
    std::vector<std::string_view> names() const {
        std::vector<std::string_view> names;
        for (const auto& binding : _bindings)
            names.push_back(binding->name());
        return names;
    }

private:
    std::vector<std::unique_ptr<FamilyBinding>> _bindings;
};

}  // namespace vennari
