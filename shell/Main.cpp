#include "shell/Main.h"

#include <functional>
#include <memory>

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

namespace {

// A delegate that calls this action on the application object. The delegate
// lives in the object's own handler table, so it refers to the object without
// owning it: an owning reference there would keep the object alive forever.
template <bool (App::*action)()>
std::function<bool()> AppAction(const rb::Ref<App>& app) {
    std::weak_ptr<App> target = app.shared();
    return [target] { return (rb::Ref<App>(target.lock()).deref().*action)(); };
}

}  // namespace

void ApplicationAddMenuHandlers() {
    auto app = App::Instance();
    app->AddMenuHandler("About", AppAction<&App::About_Action>(app));
    app->AddMenuHandler("CheckforUpdateCheckNow", AppAction<&App::CheckforUpdateCheckNow_Action>(app));
    app->AddMenuHandler("HelpShow", AppAction<&App::HelpShow_Action>(app));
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
