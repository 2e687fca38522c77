/*
 * Menu items hold an ordered list of children; appending refuses a null item, and lookup by name
 * or index gives an empty reference on no match.
 */
#include "rbframework/Menu.h"

namespace rb {

void MenuItem::Append(const Ref<MenuItem>& item) {
    if (!item) throw NilObjectException("menu item");
    children_.push_back(item);
}

Ref<MenuItem> MenuItem::Child(const std::string& name) const {
    // When names repeat, the earliest appended child with that name is returned.
    for (const auto& c : children_)
        if (c->Name == name) return c;
    return {};
}

Ref<MenuItem> MenuItem::Item(int index) const {
    if (index < 0 || index >= Count()) return {};
    return children_[static_cast<size_t>(index)];
}

}  // namespace rb
