/*
 * Builds the menu bar once, on the first call to Instance, as three menus that each hold one item.
 * The item names About, CheckforUpdateCheckNow and HelpShow are the keys under which Main
 * registers the application's menu handlers.
 */
#include "shell/MenuBar1.h"

rb::Ref<MenuBar1> MenuBar1::implicitInstance;

MenuBar1::MenuBar1() {
    Untitled0();
    Untitled2();
    Untitled3();
}

void MenuBar1::addMenu(const char* menuName, const char* menuText, const rb::Ref<rb::MenuItem>& item,
                       const char* itemName, const char* itemText) {
    auto menu = rb::New<rb::MenuItem>();
    menu->Name = menuName;
    menu->AutoEnable = true;
    menu->Text = menuText;
    menu->KeyboardShortcut = "";
    Append(menu);

    item->Name = itemName;
    item->AutoEnable = true;
    item->Text = itemText;
    item->KeyboardShortcut = "";
    // Child finds the menu by the name appended just above, so the same menuName must be passed
    // for both.
    Child(menuName)->Append(item);
}

void MenuBar1::Untitled0() {
    addMenu("CheckforUpdateMenu", "Check for Update", rb::New<rb::MenuItem>(), "CheckforUpdateCheckNow", "Check Now");
}

void MenuBar1::Untitled2() {
    addMenu("HelpMenu", "Vz Help", rb::New<rb::MenuItem>(), "HelpShow", "Show Help");
}

void MenuBar1::Untitled3() {
    // The application menu has empty text; its About item opens AboutBox through
    // App::About_Action.
    addMenu("Menu", "", rb::New<rb::AppleMenuItem>(), "About", "About...");
}

rb::Ref<MenuBar1> MenuBar1::Instance() {
    // ShutdownReleases resets this, so a later call would build a new bar.
    if (!implicitInstance) implicitInstance = rb::New<MenuBar1>();
    return implicitInstance;
}
