// The menu bar: "Check for Update", "Vz Help", and "About..." in the
// application menu.
#pragma once

#include "rbframework/Menu.h"
#include "rbframework/Object.h"

class MenuBar1 : public rb::MenuBar {
public:
    // Builds the three menus, in order.
    MenuBar1();
    void Untitled0();
    void Untitled2();
    void Untitled3();

    // The one menu bar, created and built on first use.
    static rb::Ref<MenuBar1> Instance();
    static rb::Ref<MenuBar1> implicitInstance;

private:
    void addMenu(const char* menuName, const char* menuText, const rb::Ref<rb::MenuItem>& item,
                 const char* itemName, const char* itemText);
};
