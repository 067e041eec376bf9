// The entry of a list that a key names: for the faces' steps from a row's key back to the entry
// the row was drawn from.
#pragma once

#include <algorithm>
#include <vector>

namespace vennari {

// The first item of `items` whose `member` equals `value`, or null. The pointer is into
// `items`: it lasts while the list is not changed.
template <class Item, class Member, class Value>
const Item* findBy(const std::vector<Item>& items, Member Item::*member, const Value& value) {
    const auto found = std::ranges::find(items, value, member);
    return found == items.end() ? nullptr : &*found;
}

}  // namespace vennari
