// A shared library that is no plug-in: it has no REALPluginMain.
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 1; }
