#pragma once
// What the window-manager tests share: the fake VelmoraWM and quarn-cli
// linked into a bundle's resource folder, a status folder with a managed
// configuration, a fake clock whose sleeps move it forward, a private Mach
// namespace and an empty process table, and the fake's start records.
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_files.hpp"
#include "velmora/clock.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "window_manager/window_manager.hpp"
#include "velmora/test_paths.hpp"

namespace velmora_ui::wm_testing {

namespace fs = std::filesystem;
namespace json = velmora::json;
namespace wm = velmora_ui::window_manager;

inline constexpr uint64_t kWallStartMs = 1'700'000'000'000;

class WmFixture : public ::testing::Test {
 protected:
  velmora::testing::TempDir tmp;
  fs::path resources = tmp / "Resources";
  fs::path program = resources / wm::kProgramResource;
  fs::path cli = resources / wm::kCliResource;
  fs::path support = tmp / "support";
  fs::path status_dir = support / wm::kStatusFolderName;
  fs::path config = status_dir / wm::kConfigFileName;
  fs::path proc = tmp / "proc";
  velmora::testing::ScopedEnv mach_env{"XDG_RUNTIME_DIR", (tmp / "run").c_str()};
  velmora::FakeClock clock;

  void SetUp() override {
    fs::create_directories(program.parent_path());
    fs::create_directories(status_dir / wm::kStateFolderName);
    fs::create_directories(proc);
    fs::create_directories(tmp / "run");
    fs::create_symlink(::velmora::test_paths::program("velmora_ui_fake_quarn"), program);
    fs::create_symlink(::velmora::test_paths::program("velmora_ui_fake_quarn"), cli);
    clock.set_wall(std::chrono::milliseconds(kWallStartMs));
    testing::write_file(config, "# managed\n");
  }

  // Sleeps pass on the fake clock; a sliver of real time lets the fake
  // processes run meanwhile. While a fake that was started has not yet
  // written its start record, or while `hold` (set by a test whose fake
  // processes must act within a wait, not only be there) answers true, a
  // sleep keeps the fake clock where it is and waits in real time, up to ten
  // seconds, however loaded the machine is. While `fakes_idle` is set (by a
  // test whose started fakes, once recorded, wait for ever: a diagnosis that
  // never ends, a managed child), a sleep has no sliver: a limit of seconds
  // on the fake clock costs no hundreds of real slivers.
  std::function<bool()> hold;
  std::atomic<bool> fakes_idle{false};
  wm::Timing timing() {
    wm::Timing t;
    t.clock = &clock;
    t.sleep = [this](velmora::Nanos d) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while ((fake_starting() || (hold && hold())) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      clock.advance(d);
      if (!fakes_idle.load()) std::this_thread::sleep_for(std::min<velmora::Nanos>(d, std::chrono::milliseconds(2)));
    };
    return t;
  }
  wm::ExternalProbe probe() { return {wm::kDefaultServiceName, proc}; }
  uint64_t now() { return wm::now_ms(clock); }

  void script(const fs::path& fake, const std::string& suffix, const std::string& text) {
    testing::write_file(fake.string() + suffix, text);
  }
  // The fake's start records (argv, env, streams), in order. The fakes
  // append whole lines, so each call parses only the lines added since the
  // last (every sleep looks, and a long run starts hundreds of fakes); a log
  // that shrank is read again from its start.
  const std::vector<json::Value>& starts(const fs::path& fake) {
    StartLog& log = start_logs_[fake.string()];
    std::ifstream f(fake.string() + ".log", std::ios::binary);
    f.seekg(0, std::ios::end);
    const std::streamoff size = f ? std::streamoff(f.tellg()) : 0;
    if (size < log.read) log = {};
    if (size == log.read) return log.records;
    std::string added(size_t(size - log.read), '\0');
    f.seekg(log.read);
    f.read(added.data(), std::streamsize(added.size()));
    added.resize(size_t(f.gcount()));
    size_t from = 0;
    for (size_t end; (end = added.find('\n', from)) != std::string::npos; from = end + 1)
      if (auto v = json::parse(std::string_view(added).substr(from, end - from)); v && v->find("argv"))
        log.records.push_back(std::move(*v));
    log.read += std::streamoff(from);
    return log.records;
  }
  // Whether a child of this process runs one of the fakes and has not yet
  // recorded its start (children are listed by the thread that started them).
  bool fake_starting() {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
      std::ifstream children(task.path() / "children");
      for (pid_t pid; children >> pid;) {
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        std::string argv0;
        std::getline(cmdline, argv0, '\0');
        if (argv0 != program.string() && argv0 != cli.string()) continue;
        const auto& records = starts(argv0);
        if (std::none_of(records.begin(), records.end(), [&](const json::Value& r) {
              const json::Value* p = r.find("pid");
              int64_t n = 0;
              return p && p->get_i64(&n) && n == pid;
            }))
          return true;
      }
    }
    return false;
  }
  // Records whose second argument is `first_arg` ("" for the managed run).
  size_t runs(const fs::path& fake, const std::string& first_arg) {
    size_t n = 0;
    for (const auto& s : starts(fake)) {
      const auto& argv = s.find("argv")->as_array();
      const std::string a = argv.size() > 1 ? argv[1].as_string() : "";
      if (first_arg.empty() ? a == "--velmora-parent-pid" : a == first_arg) ++n;
    }
    return n;
  }
  // The count once at least `n` records are there (the fake writes its own
  // record after it has started), or the count at the limit.
  size_t wait_runs(const fs::path& fake, const std::string& first_arg, size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runs(fake, first_arg) < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return runs(fake, first_arg);
  }
  bool got_term(const fs::path& fake) {
    return testing::read_file(fake.string() + ".log").find("\"signal\":\"TERM\"") != std::string::npos;
  }

 private:
  struct StartLog {
    std::streamoff read = 0;  // bytes of whole lines parsed
    std::vector<json::Value> records;
  };
  std::map<std::string, StartLog> start_logs_;
};

// The `state` inside a status record.
inline std::string state_of(const json::Value& record) {
  const json::Value* s = record.find("status");
  const json::Value* state = s ? s->find("state") : nullptr;
  return state && state->is_string() ? state->as_string() : std::string();
}

inline std::string text_at(const json::Value& record, const char* key) {
  const json::Value* s = record.find("status");
  const json::Value* v = s ? s->find(key) : nullptr;
  return v && v->is_string() ? v->as_string() : std::string();
}

}  // namespace velmora_ui::wm_testing
