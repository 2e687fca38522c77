// vizorb-shot DISPLAY OUT.png: saves the screen of an X display as a PNG.
#include <cstdio>

#include "Xvfb.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vizorb-shot DISPLAY OUT.png\n");
        return 2;
    }
    return testsupport::SaveDisplayScreenshot(argv[1], argv[2]) ? 0 : 1;
}
