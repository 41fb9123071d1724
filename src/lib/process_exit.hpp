#pragma once

namespace talven {

// Ends the process with the code after flushing the log outputs and standard streams. Static destructors
// are not run: command tasks, reader threads and the IPC server may still be running, and tearing
// globals down under them would turn a clean exit into a crash.
[[noreturn]] void exit_process(int code);

}  // namespace talven
