#pragma once
#include "app/entities/models/json_fields.h"

namespace vennari {

// The user part of a call. Nothing fills it yet, so every fullName in use is empty.
struct CallUser {
    OptText firstName;
    OptText lastName;

    bool operator==(const CallUser&) const = default;
    std::string fullName() const;
    Json toJson() const;
};

}  // namespace vennari
