// Each item of a list converted, in order: for the data layers' steps between service answers,
// stored records and entities.
#pragma once

#include <functional>
#include <type_traits>
#include <vector>

namespace vennari {

// `convert` is a function of one item or a member function pointer (&Model::toEntity).
template <class Item, class Convert>
auto convertEach(const std::vector<Item>& items, Convert convert) {
    using Converted = std::decay_t<std::invoke_result_t<Convert&, const Item&>>;
    std::vector<Converted> out;
    out.reserve(items.size());
    for (const auto& item : items)
        out.push_back(std::invoke(convert, item));
    return out;
}

}  // namespace vennari
