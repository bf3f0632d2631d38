#pragma once
// The window manager's logging pipeline, set up once at start: a filter from
// QUARN_LOG (comma-separated "level" or "target=level" directives; unset or
// nothing valid: errors only), the tree output on standard error, and the
// span timing layer whose report show_timing() prints.
//
//   quarn_wm::log::init_logging();              // once, before any actor starts
//   velmora::log::info("quarn_wm::reactor", "Registered window", {{"wid", "40571"}});
//   quarn_wm::log::show_timing();               // the metrics command
#include <string>

#include "velmora/log.hpp"

namespace quarn_wm::log {

inline constexpr const char* kLogFilterVariable = "QUARN_LOG";

// Fatal when called a second time.
void init_logging();
// Prints the span timing report to standard output.
void show_timing();

namespace testing {
// init_logging with the tree output going to `fd` instead of standard error.
void init_logging_to(int fd);
std::string timing_report();
// Takes the pipeline down again so the next test can install it.
void reset_logging();
}  // namespace testing

}  // namespace quarn_wm::log
