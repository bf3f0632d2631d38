#include "keyboard/keyboard_lifecycle.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "shell/logging.hpp"
#include "velmora/json.hpp"
#include "velmora/own_folder.hpp"

namespace velmora_ui::keyboard_lifecycle {

namespace fs = std::filesystem;
namespace json = velmora::json;

namespace {

constexpr std::array<std::string_view, 13> kEvents = {
    "app_started",
    "panic",
    "exit_requested",
    "app_exit",
    "backend_transport_lost",
    "backend_restarted",
    "backend_restart_failed",
    "backend_input_loop_stalled",
    "integrated_setup_failed",
    "integrated_backend_started_paused",
    "startup_remapping_enabled",
    "startup_remapping_refused",
    "startup_backend_unavailable",
};

// The process's journal, set once and then never changed.
std::atomic<Journal*> g_journal{nullptr};
std::mutex g_setup;
std::terminate_handler g_previous = nullptr;

uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

[[noreturn]] void on_terminate() {
  // The failing thread may hold the journal's lock itself: wait a little for
  // it, never for good.
  if (Journal* j = g_journal.load()) {
    for (int i = 0; i < 20; ++i) {
      if (auto g = j->lock().try_lock()) {
        if (!g->poisoned()) j->write_locked("panic");
        break;
      }
      ::usleep(5000);
    }
  }
  if (g_previous) g_previous();
  std::abort();
}

}  // namespace

bool known_event(std::string_view event) {
  for (auto e : kEvents)
    if (e == event) return true;
  return false;
}

std::string line(uint64_t timestamp_ms, uint64_t pid, std::string_view event) {
  json::Object o{{"timestamp_ms", timestamp_ms},
                 {"pid", pid},
                 {"event", std::string(event)},
                 {"version", kVersion}};
  std::string out = json::write(json::Value(std::move(o)));
  out.push_back('\n');
  return out;
}

void Journal::record(std::string_view event) {
  auto g = lock_.lock();
  if (g.poisoned()) return;
  write_locked(event);
}

void Journal::write_locked(std::string_view event) {
  if (!known_event(event)) return;
  (void)logging::append_bounded_line(path_, line(now_ms(), uint64_t(::getpid()), event));
}

void initialize(const fs::path& log_dir) {
  {
    std::lock_guard<std::mutex> hold(g_setup);
    if (g_journal.load()) return;
    if (!velmora::atomic_file::prepare_own_folder(log_dir)) return;
    g_journal.store(new Journal(log_dir / kFileName));  // lives until the process ends
    g_previous = std::set_terminate(on_terminate);
  }
  record("app_started");
}

void record(std::string_view event) {
  if (Journal* j = g_journal.load()) j->record(event);
}

}  // namespace velmora_ui::keyboard_lifecycle
