// velmora_ui and the programs it starts, ended as a terminal ends them: Ctrl+C
// (SIGINT to the whole process group), SIGTERM or SIGHUP to the group. Each
// gives back what it made for others to find (sockets, held locks, temporary
// files), and the next run finds one socket per program, also after a run
// that was killed outright.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "real_adb.hpp"
#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace signals_clean_exit_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The programs velmora_ui runs from the start, each with a control socket.
const std::vector<std::string> kPrograms = {"velmora_ui",   "VelmoraEngine", "VelmoraBar",
                                            "VelmoraInput", "VelmoraShare",  "VelmoraWM"};

// One run's folders: its home, support folder, control folder, runtime
// folder (the Mach stand-in's namespace) and TMPDIR, all under one root.
struct Folders {
  velmora::testing::TempDir root;
  fs::path home = root / "home", support = root / "support", control = root / "control", run = root / "run",
           tmp = root / "tmp";
  // velmora_ui's sharing lists devices through this server, which starts
  // VelmoraShare; it goes before the folders.
  AdbServer adb{root / "adb"};
  Folders() {
    for (const auto& f : {home, support, control, run, tmp}) fs::create_directories(f);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
  }
};

// velmora_ui in its own process group, as a shell starts a foreground job.
struct Ui {
  velmora::Child child;
  std::thread drain;  // standard error, read to its end
  std::string errors;
  ~Ui() {
    if (child.pid() > 0 && !child.reaped()) {
      ::kill(-child.pid(), SIGKILL);
      (void)child.wait();
    }
    if (drain.joinable()) drain.join();
  }
};

std::unique_ptr<Ui> startUi(const Folders& f) {
  velmora::SpawnOptions o;
  o.program = (fs::path(VELMORA_BUNDLE_DIR) / "Contents/MacOS/velmora_ui").string();
  o.env_set = {{"VELMORA_SUPPORT_DIR", f.support.string()},   {"HOME", f.home.string()},
               {"XDG_CONFIG_HOME", (f.home / ".config").string()}, {"VELMORA_NO_BROWSER", "1"},
               {"VELMORA_SIM_CONTROL", f.control.string()},    {"XDG_RUNTIME_DIR", f.run.string()},
               {"TMPDIR", f.tmp.string()}};
  for (const auto& [name, value] : f.adb.env())
    if (name == "ANDROID_ADB_SERVER_PORT" || name == "VELMORA_OUTSIDE_BIN") o.env_set.emplace_back(name, value);
  o.env_remove = {"DISPLAY", "WAYLAND_DISPLAY", "VELMORA_SIM_DESKTOP", "QUARN_BS_NAME", "VELMORA_BAR_GUARD_SOCK"};
  o.stdout_mode = o.stderr_mode = velmora::Stdio::Pipe;
  o.new_process_group = true;
  auto child = velmora::spawn(o);
  if (!child) {
    ADD_FAILURE() << child.error();
    return nullptr;
  }
  auto ui = std::make_unique<Ui>();
  ui->child = std::move(*child);
  ui->drain = std::thread([fd = ui->child.stderr_fd(), out = &ui->errors] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out->append(buf, size_t(n));
  });
  return ui;
}

// How many control sockets each program has in the folder ("<program>.<pid>.sock"),
// all of them or only those of running processes.
std::map<std::string, int> socketsPerProgram(const fs::path& control, bool onlyRunning = false) {
  std::map<std::string, int> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(control, ec)) {
    const std::string name = e.path().filename().string();
    const auto dot = name.find('.');
    if (dot == std::string::npos || !name.ends_with(".sock")) continue;
    const pid_t pid = pid_t(std::atol(name.c_str() + dot + 1));
    if (!onlyRunning || !velmora::end_signals::process_ended(pid)) ++out[name.substr(0, dot)];
  }
  return out;
}

bool allStarted(const fs::path& control) {
  auto found = socketsPerProgram(control, true);
  return std::all_of(kPrograms.begin(), kPrograms.end(), [&](const std::string& p) { return found[p] >= 1; });
}

// ".<name>.<uuid>", the name of an atomic write's file before its rename.
bool temporaryName(const std::string& name) {
  constexpr size_t kUuid = 36;
  if (name.size() < kUuid + 3 || name[0] != '.' || name[name.size() - kUuid - 1] != '.') return false;
  for (size_t i = name.size() - kUuid, k = 0; i < name.size(); ++i, ++k) {
    const char c = name[i];
    const bool dash = k == 8 || k == 13 || k == 18 || k == 23;
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// What a run left behind: anything in the control folder or TMPDIR, every
// socket anywhere, every lock file still locked, and every temporary file of
// an atomic write (".<name>.<uuid>"). The single-instance lock file stays on
// disk by design; it must only be unlocked.
std::vector<std::string> leftovers(const Folders& f) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& folder : {f.control, f.tmp})
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().string());
  for (auto it = fs::recursive_directory_iterator(f.root.path(), fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.parent_path() == f.control || p.parent_path() == f.tmp) continue;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;
    const std::string name = p.filename().string();
    if (S_ISSOCK(st.st_mode) || temporaryName(name)) out.push_back(p.string());
    if (S_ISREG(st.st_mode) && name.ends_with(".lock")) {
      const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) out.push_back(p.string() + " (still locked)");
      if (fd >= 0) ::close(fd);
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Starts velmora_ui and waits until every program it runs has its socket.
std::unique_ptr<Ui> startAll(const Folders& f) {
  EXPECT_EQ(f.adb.error(), "");
  auto ui = startUi(f);
  if (!ui) return nullptr;
  auto address = read_address(ui->child.stdout_fd());
  EXPECT_TRUE(address) << address.error();
  EXPECT_TRUE(eventually([&] { return allStarted(f.control); }, 15000ms)) << joined(leftovers(f));
  return ui;
}

class EndSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndSignal, TheGroupEndsAndLeavesNothing) {
  const int sig = GetParam();
  Folders f;
  auto ui = startAll(f);
  ASSERT_TRUE(ui);
  ASSERT_EQ(::kill(-ui->child.pid(), sig), 0);
  auto end = ui->child.wait_for(15s);
  ASSERT_TRUE(end) << "velmora_ui did not end on signal " << sig;
  // The shell's exit request: the same orderly exit as the tray's quit.
  EXPECT_TRUE(end->success()) << end->describe();
  // The helpers end on the signal themselves, or on velmora_ui's stop.
  EXPECT_TRUE(eventually([&] { return leftovers(f).empty(); }, 10000ms)) << joined(leftovers(f));
  ui->drain.join();
  EXPECT_EQ(ui->errors.find("Sanitizer"), std::string::npos) << ui->errors;
  EXPECT_EQ(ui->errors.find("runtime error:"), std::string::npos) << ui->errors;
  // Nor does an adb server of the run's own.
  f.adb.stop();
  EXPECT_FALSE(f.adb.running());
  EXPECT_TRUE(eventually([&] { return !still_runs(f.adb.marker(), "adb"); }, 10000ms));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(EndSignalE2E, ARunAfterAKilledOneFindsOneSocketPerProgram) {
  Folders f;
  {
    auto first = startAll(f);
    ASSERT_TRUE(first);
    // No chance to clean up: everything the first run made stays behind.
    ::kill(-first->child.pid(), SIGKILL);
    (void)first->child.wait();
    ASSERT_TRUE(eventually([&] { return socketsPerProgram(f.control, true).empty(); }, 5000ms));
  }
  ASSERT_FALSE(leftovers(f).empty());
  auto second = startAll(f);
  ASSERT_TRUE(second);
  const std::map<std::string, int> one = [] {
    std::map<std::string, int> m;
    for (const auto& p : kPrograms) m[p] = 1;
    return m;
  }();
  EXPECT_EQ(socketsPerProgram(f.control), one);
  ASSERT_EQ(::kill(-second->child.pid(), SIGINT), 0);
  auto end = second->child.wait_for(15s);
  ASSERT_TRUE(end);
  EXPECT_TRUE(eventually([&] { return leftovers(f).empty(); }, 10000ms)) << joined(leftovers(f));
}

}  // namespace

}  // namespace signals_clean_exit_test
