#include "app/DriveCraftsApp.h"

int main(int argc, char** argv) {
    // Qt needs argc and argv, so the application object is made here rather than before
    // main as the original's was.
    CDriveCraftsApp app(argc, argv);
    app.InitInstance();
    return app.ExitInstance();
}
