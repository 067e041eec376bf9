// The binding of a family whose whole part in the session is the scope it attaches to the
// window's engine while it is made: afterwards it holds nothing and only names the family.
#pragma once

#include <string_view>

#include "app/core/session/session_context.h"

namespace vennari {

class ScopeOnlyBinding final : public FamilyBinding {
public:
    // `name` is a literal: it outlives the binding.
    explicit ScopeOnlyBinding(std::string_view name) : _name(name) {}
    std::string_view name() const override { return _name; }

private:
    std::string_view _name;
};

}  // namespace vennari
