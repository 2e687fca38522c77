// A shared library that is no plug-in: its REALPluginMain is data, not code.
extern "C" {
__attribute__((visibility("default"))) int REALPluginMain[4] = {1, 2, 3, 4};
}
