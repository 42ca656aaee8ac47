#pragma once

// Process start-up: engine settings, the application object, the main window
// and the message loop.
namespace Application {
int run(int argc, char *argv[]);
}
