// Put before libxcb in a started program: Qt asks for an extension's data
// while it connects, and this one reads through a null pointer there, as Qt
// itself does when a reply it does not check is missing. Nothing else that
// Vizorb does before Qt connects calls it.
extern "C" {
__attribute__((visibility("default"))) void xcb_prefetch_extension_data(void*, void*) {
    *static_cast<volatile int*>(nullptr) = 0;
}
}
