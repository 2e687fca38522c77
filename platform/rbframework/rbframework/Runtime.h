// Starting and stopping the framework runtime, and the boundary at which an
// exception that leaves an event handler is reported.
#pragma once

#include <functional>
#include <string>

namespace rb {

// Starts the runtime (the desktop connection and the event loop's owner).
// When no display can be reached it says so in one line on standard error
// and returns false.
bool StartRuntime(int& argc, char** argv);
// Shuts the runtime down; returns the exit status that Quit asked for.
int StopRuntime();
bool RuntimeStarted();

// The program's own folder (of the executable) and its plug-in folder,
// <folder of the executable>/../lib/vizorb.
std::string ExecutableFolder();
std::string PluginFolder();

// Runs a handler. An exception that leaves it is reported on standard error
// with the handler's name, and the caller goes on. A killed thread run's
// unwinding passes through untouched.
void Guard(const char* handlerName, const std::function<void()>& handler);

// Counts the exceptions reported by Guard (for tests).
int ReportedExceptionCount();

}  // namespace rb
