// Menu bar, menus and menu items. Items are bound to the application's
// handlers by their Name.
#pragma once

#include <string>
#include <vector>

#include "rbframework/Object.h"

namespace rb {

class MenuItem : public Object {
public:
    MenuItem() = default;
    std::string Name;
    std::string Text;
    bool AutoEnable = true;
    std::string KeyboardShortcut;

    void Append(const Ref<MenuItem>& item);
    // The direct child with this Name; nil when there is none.
    Ref<MenuItem> Child(const std::string& name) const;
    int Count() const { return static_cast<int>(children_.size()); }
    Ref<MenuItem> Item(int index) const;

    // True for an item that belongs in the application menu.
    virtual bool IsApplicationMenuItem() const { return false; }

private:
    std::vector<Ref<MenuItem>> children_;
};

// An item that the desktop shows in the application menu ("Vizorb"), beside
// the framework's own "Quit Vizorb".
class AppleMenuItem : public MenuItem {
public:
    bool IsApplicationMenuItem() const override { return true; }
};

class MenuBar : public MenuItem {};

}  // namespace rb
