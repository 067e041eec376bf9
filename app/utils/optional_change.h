#pragma once
// The one step of every partial update (copyWith, settings loaded over defaults): a change that
// is given replaces the field, an absent one leaves the field as it was.
#include <optional>

namespace vennari {

// `field` may be the optional itself or the plain value it holds.
template <typename Field, typename T>
void assignIfGiven(Field& field, const std::optional<T>& change) {
    if (change)
        field = *change;
}

}  // namespace vennari
