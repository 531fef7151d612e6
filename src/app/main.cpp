#include "app/startup.h"

// The process identity and the two folders are set up while the modules load (see
// runtime_paths.cpp); main only runs the application.
int main(int argc, char** argv) {
    run_vantoline_studio(argc, argv);
}
