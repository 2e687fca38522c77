// The application object.
#pragma once

#include "rbframework/Application.h"
#include "rbframework/Object.h"

class App : public rb::Application {
public:
    void Event_Open() override;
    void Event_Close() override;
    bool About_Action();
    bool CheckforUpdateCheckNow_Action();
    bool HelpShow_Action();
    // Builds a new lens into Module1::Overlay (runs on the panel's thread).
    void NewOverlay();
    // Reads and writes the settings file.
    void getPlist();
    void savePlist();

    // The registered application object if it is an App, else nil.
    static rb::Ref<App> Instance();
};
