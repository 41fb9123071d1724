#pragma once

namespace talven {

// The application entry: builds the backend, serves the UI over loopback IPC, and runs the desktop window
// (or, with --serve, waits for SIGINT/SIGTERM). Returns the process exit code.
int run_application(int argc, char** argv);

}  // namespace talven
