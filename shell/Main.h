// The program's start-up and shutdown.
#pragma once

// Starts the runtime, prepares the program, runs the event loop until the
// program quits, releases what it holds and returns the exit status.
int Main(int argc, char** argv);

// The steps of the preparation, in the order Main runs them.
void InitPluginEntrypoints();
void InitFileTypes();
void NewAppInstance();
void ApplicationAddMenuHandlers();
// The releases after the event loop has ended.
void ShutdownReleases();
