#pragma once
// VelmoraWM's process entry: the short jobs (report, service, layout check),
// the preconditions, the configuration, the construction of the reactor,
// the actors and the threads, and the main thread's event loop.
namespace quarn_wm::startup {

// The whole life of the process; the exit status.
int run(int argc, const char* const* argv);

}  // namespace quarn_wm::startup
