#pragma once
// What the reactor keeps of one application: its identity as its thread
// last read it and the handle of the thread that serves it.
#include "actor/app/app_thread_handle.hpp"
#include "sys/app.hpp"

namespace quarn_wm::model::reactor {

struct AppRecord {
  sys::app::AppInfo info;
  actor::app::AppThreadHandle handle;
};

}  // namespace quarn_wm::model::reactor
