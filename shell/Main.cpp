#include "shell/Main.h"

#include "rbframework/Application.h"
#include "rbframework/Runtime.h"
#include "shell/App.h"
#include "shell/FileTypes.h"
#include "shell/MenuBar1.h"
#include "shell/Module1.h"
#include "shell/PluginEntrypoints.h"

void InitPluginEntrypoints() { BindPluginEntrypoints(); }

void InitFileTypes() { FileTypes::Initialize(); }

void NewAppInstance() {
    auto app = rb::New<App>();
    app->SetMenuBar(MenuBar1::Instance());
    rb::Application::Register(app);
}

void ApplicationAddMenuHandlers() {
    auto app = App::Instance();
    rb::Ref<App> target = app;
    app->AddMenuHandler("About", [target] { return target->About_Action(); });
    app->AddMenuHandler("CheckforUpdateCheckNow", [target] { return target->CheckforUpdateCheckNow_Action(); });
    app->AddMenuHandler("HelpShow", [target] { return target->HelpShow_Action(); });
}

void ShutdownReleases() {
    rb::ReleaseWindowLists();
    FileTypes::pText.reset();
    MenuBar1::implicitInstance.reset();
    Module1::Overlay.reset();
    Module1::S1.clear();
    Module1::Shape.clear();
}

int Main(int argc, char** argv) {
    if (!rb::StartRuntime(argc, argv)) return 1;
    InitPluginEntrypoints();
    InitFileTypes();
    NewAppInstance();
    ApplicationAddMenuHandlers();
    int status = rb::RunEventLoop();
    ShutdownReleases();
    rb::Application::Unregister();
    rb::StopRuntime();
    return status;
}
