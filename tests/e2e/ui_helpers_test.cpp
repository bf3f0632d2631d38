// velmora_ui's helpers never outlive it: killed while it starts them, it
// leaves no VelmoraEngine behind; started again where a killed run left one
// running, it ends that one (and only that one) before starting its own.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ui_e2e_http.hpp"
#include "velmora/process.hpp"
#include "velmora/test_paths.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace ui_helpers_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path kEngine = fs::path(VELMORA_BUNDLE_DIR) / "Contents/Resources/resources/VelmoraEngine";

struct Proc {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;
};

std::optional<Proc> proc(pid_t pid) {
  const std::string stat = velmora::read_proc_file(pid, "stat");
  const size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) return std::nullopt;
  return Proc{pid, pid_t(std::atoi(stat.c_str() + close + 4)), stat.substr(open + 1, close - open - 1)};
}

// The engines started for `support`, whoever started them.
std::vector<Proc> engines_for(const fs::path& support) {
  const std::string entry = "VELMORA_SUPPORT_DIR=" + support.string();
  std::vector<Proc> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto p = proc(pid_t(std::stoi(name)));
    if (!p || p->name != "VelmoraEngine") continue;
    const std::string env = velmora::read_proc_file(p->pid, "environ");
    for (size_t at = 0; at < env.size();) {
      size_t end_at = env.find('\0', at);
      if (end_at == std::string::npos) end_at = env.size();
      if (env.compare(at, end_at - at, entry) == 0) {
        found.push_back(*p);
        break;
      }
      at = end_at + 1;
    }
  }
  return found;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(20ms))
    if (done()) return true;
  return done();
}

// Whatever engine a failed check left is killed, so it outlives no test.
struct KillLeftEngines {
  fs::path support;
  ~KillLeftEngines() {
    for (const Proc& p : engines_for(support)) ::kill(p.pid, SIGKILL);
  }
};

velmora::Result<velmora::Child> spawn_engine(const fs::path& support) {
  velmora::SpawnOptions o;
  o.program = kEngine.string();
  o.args = {"--headless"};
  o.env_set = {{"VELMORA_SUPPORT_DIR", support.string()}};
  o.stdout_mode = o.stderr_mode = velmora::Stdio::Null;
  return velmora::spawn(o);
}

}  // namespace

// The kill comes as soon as the engine runs, before it can have looked at
// its parent: the moment the old engine missed its parent's death and kept
// running under init. Each round must leave no engine.
TEST(VelmoraUiHelpers, KilledWhileItStartsItsEngineLeavesNoEngineBehind) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    velmora::testing::TempDir tmp;
    fs::create_directories(tmp / "home");
    const fs::path support = tmp / "support";
    KillLeftEngines cleanup{support};
    auto ui = spawn_velmora_ui(tmp.path());
    ASSERT_TRUE(ui) << ui.error();
    std::optional<Proc> engine;
    for (const auto until = Clock::now() + 30s; !engine && Clock::now() < until;) {
      for (const Proc& p : engines_for(support))
        if (p.parent == ui->pid()) engine = p;
      if (!engine) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(engine) << "velmora_ui started no engine";
    ASSERT_TRUE(ui->send_signal(SIGKILL));
    ASSERT_TRUE(ui->wait_for(10s));
    EXPECT_TRUE(wait_until([&] { return engines_for(support).empty(); }, 10s))
        << "VelmoraEngine " << engine->pid << " outlived velmora_ui";
  }
}

// An engine still running for this support folder from a killed run is
// ended before the new run starts its own; an engine of another support
// folder and another program started for this one are left alone.
TEST(VelmoraUiHelpers, AStartEndsTheEngineAKilledRunLeftAndNothingElse) {
  velmora::testing::TempDir tmp;
  fs::create_directories(tmp / "home");
  const fs::path support = tmp / "support", other = tmp / "other-support";
  fs::create_directories(support);
  fs::create_directories(other);
  KillLeftEngines cleanup{support}, cleanup_other{other};
  auto left = spawn_engine(support);
  ASSERT_TRUE(left) << left.error();
  auto unrelated = spawn_engine(other);
  ASSERT_TRUE(unrelated) << unrelated.error();
  velmora::SpawnOptions o;
  o.program = "sleep";
  o.args = {"60"};
  o.env_set = {{"VELMORA_SUPPORT_DIR", support.string()}};
  auto stranger = velmora::spawn(o);
  ASSERT_TRUE(stranger) << stranger.error();
  ASSERT_TRUE(wait_until([&] { return engines_for(support).size() == 1 && engines_for(other).size() == 1; }, 30s));

  auto ui = spawn_velmora_ui(tmp.path());
  ASSERT_TRUE(ui) << ui.error();
  auto address = read_address(ui->stdout_fd());
  ASSERT_TRUE(address) << address.error();
  EXPECT_TRUE(left->wait_for(10s)) << "the left engine still runs";
  EXPECT_TRUE(wait_until(
      [&] {
        auto now = engines_for(support);
        return now.size() == 1 && now[0].parent == ui->pid();
      },
      30s))
      << "not one engine of the new run";
  EXPECT_FALSE(unrelated->try_wait()) << "an engine of another support folder was ended";
  EXPECT_FALSE(stranger->try_wait()) << "another program was ended";

  ASSERT_TRUE(ui->send_signal(SIGTERM));
  EXPECT_TRUE(ui->wait_for(30s));
  EXPECT_TRUE(wait_until([&] { return engines_for(support).empty(); }, 10s));
  unrelated->stop();
  stranger->stop();
}

}  // namespace ui_helpers_test
