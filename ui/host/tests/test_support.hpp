#pragma once
// What several of velmora_ui's tests share: small files, waiting for another
// process or thread, the log records a test caused, and an application that runs its main loop while a test body acts on it
// from another thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell.hpp"
#include "test_files.hpp"
#include "velmora/log.hpp"

namespace velmora_ui::test_support {

using testing::read_file;
using testing::write_file;

// Polls `f` until it holds or the limit has passed; for what other processes
// and threads do, never for time itself.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return f();
}

// Collects the messages logged while it lives.
struct Captured : velmora::log::Sink {
  std::mutex m;
  std::vector<std::string> lines;
  void on_record(const velmora::log::Record& r) override {
    std::lock_guard lk(m);
    lines.emplace_back(r.message);
  }
  std::vector<std::string> take() {
    std::lock_guard lk(m);
    return std::exchange(lines, {});
  }
};

struct CaptureLog {
  std::shared_ptr<Captured> sink = std::make_shared<Captured>();
  CaptureLog() {
    velmora::log::set_filter(velmora::log::Filter::parse("info"));
    velmora::log::add_sink(sink);
  }
  ~CaptureLog() { velmora::log::remove_sink(sink); }
  std::vector<std::string> lines() const {
    std::lock_guard lk(sink->m);
    return sink->lines;
  }
};

// Runs `app` on this thread until `body`, run on a thread of its own once the
// setup step has passed, returns. Returns the exit code.
inline int run_with(velmora::shell::App& app, std::function<void(velmora::shell::App&)> body) {
  std::thread worker;
  app.post_main([&] {
    worker = std::thread([&] {
      body(app);
      app.request_exit();
    });
  });
  int code = app.run();
  if (worker.joinable()) worker.join();
  return code;
}

}  // namespace velmora_ui::test_support
