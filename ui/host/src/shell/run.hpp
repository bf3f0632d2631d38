#pragma once
// velmora_ui's start, run and exit: the shell is configured in a fixed order,
// the suite's modules are set up in a fixed order by the setup step, and the
// exit takes them down in a fixed order.
#include <memory>

#include "shell/app_context.hpp"
#include "shell/modules.hpp"

namespace velmora_ui {

inline constexpr const char* kInputSharingFailedFormat = "입력 공유 초기화 실패(무시됨): {}";
inline constexpr const char* kWindowManagerFailedFormat = "창 관리 초기화 실패: {}";
inline constexpr size_t kContextStackBytes = 8u << 20;

// Produces the application context on a thread with an 8 MiB stack and waits
// for it. A failure there prints one line on standard error and ends the
// process with exit code 101.
app_context::Context produce_context(shell::AssetTable assets);

// The shell builder with velmora_ui's window-event handler, setup step and
// command table, and the run-event handler that goes with it.
struct Configured {
  shell::Builder builder;
  shell::RunEventHandler on_run_event;
};
std::unique_ptr<Configured> configure(Modules modules);

// The process entry's work; returns the exit code.
int run();

}  // namespace velmora_ui
