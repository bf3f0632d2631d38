// Managed mode of the built VelmoraWM and its status file: the refusals
// before the owner watch starts, status.json while it runs, and the end
// with the owner.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "velmora/json.hpp"
#include "velmora/managed_mode.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/full_disk.hpp"
#include "wm_main_support.hpp"

namespace managed_test {
namespace {

using wm_main_test::WmHome;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::int64_t i64(const velmora::json::Value& v, const char* key) {
  std::int64_t out = -1;
  const velmora::json::Value* m = v.find(key);
  if (m) (void)m->get_i64(&out);
  return out;
}

using velmora::testing::read_file;

// Polls `ok` every 50 ms for up to `limit`.
template <class F>
bool eventually(F ok, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ok();
}

TEST(WmMainManaged, RefusalsBeforeTheOwnerWatchLeaveNoStatusFile) {
  WmHome h;
  const std::string me = std::to_string(::getpid());
  struct Case {
    const char* name;
    const char* scenario;
    std::string parent;
    bool status_dir;
    int status;
  };
  const Case cases[] = {
      {"untrusted", R"({"permissions": {"accessibility": false}})", me, true, 3},
      {"not the parent", "{}", "1", true, 4},
      {"no status folder", "{}", me, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.write_scenario(c.scenario);
    std::vector<std::pair<std::string, std::string>> env;
    if (c.status_dir) env.emplace_back("VELMORA_QUARN_STATUS_DIR", h.status().string());
    velmora::Output out = h.run({"--velmora-parent-pid", c.parent}, env);
    EXPECT_EQ(out.status.code, c.status);
    EXPECT_EQ(out.stdout_text, "");
    EXPECT_EQ(out.stderr_text, "");
    EXPECT_FALSE(fs::exists(h.status() / "status.json"));
  }
}

TEST(WmMainManaged, StatusFileIsCompactSortedAndNotWrittenThroughALink) {
  velmora::testing::TempDir dir;
  const std::string text = quarn_wm::velmora_host::status_text(812, true, 1700000000123);
  EXPECT_EQ(text,
            R"({"permissions":{"accessibility":true,"input_monitoring":true},"pid":812,"ready":true,"updated_at_ms":1700000000123})");

  ASSERT_TRUE(quarn_wm::velmora_host::write_status(dir.path()));
  auto doc = velmora::json::parse(read_file(dir / "status.json"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(i64(*doc, "pid"), ::getpid());
  EXPECT_FALSE(fs::exists(dir / quarn_wm::velmora_host::status_temp_name(::getpid())));

  // A link planted at the temporary: the write fails and its target is untouched.
  fs::remove(dir / "status.json");
  const fs::path target = dir / "victim";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, dir / quarn_wm::velmora_host::status_temp_name(::getpid()));
  EXPECT_FALSE(quarn_wm::velmora_host::write_status(dir.path()));
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_FALSE(fs::exists(dir / "status.json"));
}

// A full disk: the write fails and leaves no temporary, and the status file
// written before stays whole.
TEST(WmMainManaged, StatusWriteOnAFullDiskLeavesNoTemporary) {
  velmora::testing::FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  ASSERT_TRUE(quarn_wm::velmora_host::write_status(disk.path()));
  const std::string before = read_file(disk / "status.json");
  ASSERT_TRUE(disk.fill());
  EXPECT_FALSE(quarn_wm::velmora_host::write_status(disk.path()));
  EXPECT_EQ(disk.names(), std::set<std::string>{"status.json"});
  EXPECT_EQ(read_file(disk / "status.json"), before);
}

// What the run leaves in a folder: every entry but the namespace's shared
// registration lock.
std::vector<std::string> entries_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename() != ".lock") names.push_back(e.path().filename().string());
  return names;
}

// The owner is an intermediate shell, killed: the window manager, handed to
// this process as the subreaper, removes its files and exits 0, whether its
// own watch sees the owner go or the kernel's parent-death signal (SIGTERM,
// as velmora_ui asks for its helpers) reaches it first. Its control socket
// and its service's socket go too.
TEST(WmMainManaged, StatusWhileRunningAndTheEndWithTheOwner) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Case {
    const char* name;
    const char* launch;  // the start of the shell's command that runs the window manager
  } cases[] = {{"seen by the owner watch", "\"$0\""}, {"parent-death SIGTERM", "setpriv --pdeathsig TERM -- \"$0\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WmHome h;
    const fs::path status = h.status() / "status.json";
    const fs::path run = h.dir / "run", control = h.dir / "control";
    fs::create_directories(run);
    fs::create_directories(control);
    velmora::SpawnOptions o =
        h.options({"-c", std::string(c.launch) + " --velmora-parent-pid $$ --default-disable & wait", wm_main_test::velmora_wm().string()},
                  {{"VELMORA_QUARN_STATUS_DIR", h.status().string()},
                   {"XDG_RUNTIME_DIR", run.string()},
                   {"VELMORA_SIM_CONTROL", control.string()}});
    o.program = "/bin/sh";
    std::erase(o.env_remove, "VELMORA_SIM_CONTROL");
    auto shell = velmora::spawn(o);
    ASSERT_TRUE(shell) << shell.error();

    std::optional<velmora::json::Value> first;
    ASSERT_TRUE(eventually([&] {
      first = velmora::json::parse(read_file(status)).value_or(velmora::json::Value());
      return first->is_object();
    }));
    const std::int64_t wm_pid = i64(*first, "pid");
    ASSERT_TRUE(eventually([&] {
      auto doc = velmora::json::parse(read_file(status));
      return doc && doc->is_object() && doc->find("ready")->as_bool();
    })) << read_file(status);
    std::int64_t before = 0;
    ASSERT_TRUE(eventually([&] {
      auto doc = velmora::json::parse(read_file(status));
      if (!doc || !doc->is_object()) return false;
      const std::int64_t at = i64(*doc, "updated_at_ms");
      if (before == 0) before = at;
      return at > before;
    }));
    const std::string text = read_file(status);
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.rfind(R"({"permissions":{"accessibility":true,"input_monitoring":true},"pid":)", 0), 0u) << text;
    ASSERT_EQ(entries_in(control).size(), 1u);
    ASSERT_FALSE(entries_in(run / "velmora-mach").empty());

    ASSERT_TRUE(shell->send_signal(SIGKILL));
    // Handed to this process once the shell has gone.
    int wm_status = 0;
    ASSERT_TRUE(eventually([&] { return ::waitpid(static_cast<pid_t>(wm_pid), &wm_status, WNOHANG) == wm_pid; }));
    EXPECT_TRUE(WIFEXITED(wm_status)) << (WIFSIGNALED(wm_status) ? sigabbrev_np(WTERMSIG(wm_status)) : "");
    EXPECT_EQ(WEXITSTATUS(wm_status), 0);
    EXPECT_FALSE(fs::exists(status));
    EXPECT_FALSE(fs::exists(h.status() / quarn_wm::velmora_host::status_temp_name(static_cast<std::int32_t>(wm_pid))));
    EXPECT_EQ(entries_in(control), std::vector<std::string>{});
    EXPECT_EQ(entries_in(run / "velmora-mach"), std::vector<std::string>{});
    // Managed mode overrides --default-disable: no notice was printed.
    auto out = shell->wait_with_output();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdout_text.find("NOTICE"), std::string::npos);
  }
}

}  // namespace
}  // namespace managed_test
