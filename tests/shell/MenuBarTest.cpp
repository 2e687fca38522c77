/*
 * Checks the shell's menu bar and the start-up order that builds it. The first test rebuilds the
 * bar from its reset shared instance and compares each menu and its single item with a table, both
 * by position and by name. The second prepares the file types, creates the application object,
 * binds its menu commands, then releases the shared objects and shows that the application stays
 * alive after ShutdownReleases only through its registration, which Unregister ends.
 */
#include <gtest/gtest.h>

#include "rbframework/Application.h"
#include "shell/App.h"
#include "shell/FileTypes.h"
#include "shell/Main.h"
#include "shell/MenuBar1.h"

TEST(MenuBar, ThreeMenusOfOneItemEachInOrder) {
    // The instance is a shared static; resetting it makes Instance build a new bar, not return one
    // left behind by another test.
    MenuBar1::implicitInstance.reset();
    auto bar = MenuBar1::Instance();
    EXPECT_EQ(MenuBar1::Instance().get(), bar.get());  // built once
    ASSERT_EQ(bar->Count(), 3);
    struct Row {
        const char *menuName, *menuText, *itemName, *itemText;
        bool appMenu;
    } rows[] = {
        {"CheckforUpdateMenu", "Check for Update", "CheckforUpdateCheckNow", "Check Now", false},
        {"HelpMenu", "Vz Help", "HelpShow", "Show Help", false},
        {"Menu", "", "About", "About...", true},
    };
    for (int i = 0; i < 3; ++i) {
        auto menu = bar->Item(i);
        EXPECT_EQ(menu->Name, rows[i].menuName);
        EXPECT_EQ(menu->Text, rows[i].menuText);
        EXPECT_TRUE(menu->AutoEnable);
        EXPECT_EQ(menu->KeyboardShortcut, "");
        ASSERT_EQ(menu->Count(), 1);
        auto item = menu->Item(0);
        EXPECT_EQ(item->Name, rows[i].itemName);
        EXPECT_EQ(item->Text, rows[i].itemText);
        EXPECT_TRUE(item->AutoEnable);
        // Only the last row, the menu with empty text, holds an item marked as an application menu
        // item.
        EXPECT_EQ(item->IsApplicationMenuItem(), rows[i].appMenu);
        // Looking a menu up by its name must give the same object as looking it up by position.
        EXPECT_EQ(bar->Child(rows[i].menuName).get(), menu.get());
    }
}

TEST(StartUp, PreparationBuildsTheMenuBarBeforeBindingItsCommands) {
    MenuBar1::implicitInstance.reset();
    InitFileTypes();
    ASSERT_TRUE(FileTypes::pText);
    EXPECT_EQ(FileTypes::pText->Name, "text");
    EXPECT_EQ(FileTypes::pText->Extensions, "");
    EXPECT_EQ(FileTypes::pText->MacType, "TEXT");
    EXPECT_EQ(FileTypes::pText->MacCreator, "R*ch");

    NewAppInstance();
    auto app = App::Instance();
    ASSERT_TRUE(app);
    // The menu bar was created and built when the application object got it.
    EXPECT_EQ(app->MenuBar().get(), MenuBar1::implicitInstance.get());
    // No commands are bound until ApplicationAddMenuHandlers runs, so About has no handler yet.
    EXPECT_FALSE(app->HasMenuHandler("About"));
    ApplicationAddMenuHandlers();
    for (const char* name : {"About", "CheckforUpdateCheckNow", "HelpShow"}) EXPECT_TRUE(app->HasMenuHandler(name));
    // Choosing an item that does not exist returns false instead of failing.
    EXPECT_FALSE(app->ChooseMenuItem("NoSuchItem"));

    // The bound commands do not keep the application object alive: it ends
    // with its registration.
    std::weak_ptr<App> weakApp = app.shared();
    app.reset();
    ShutdownReleases();
    EXPECT_FALSE(FileTypes::pText);
    EXPECT_FALSE(MenuBar1::implicitInstance);
    // After the releases only the registration still holds the application, so it ends only when
    // Unregister runs.
    EXPECT_FALSE(weakApp.expired());
    rb::Application::Unregister();
    EXPECT_TRUE(weakApp.expired());
}
