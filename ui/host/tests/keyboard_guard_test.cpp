// The activation guard against real processes and status files.
#include <unistd.h>

#include <gtest/gtest.h>

#include "keyboard/activation_guard.hpp"
#include "keyboard_fixture.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/processes.hpp"

namespace velmora_ui::keyboard {
namespace keyboard_guard_test {
namespace {

namespace json = velmora::json;

using keyboard_testing::FakeEngine;
namespace fs = std::filesystem;

velmora::Child run_copy_of_sleep(const fs::path& as) {
  fs::create_directories(as.parent_path());
  fs::copy_file(velmora::find_on_path("sleep", "/bin:/usr/bin").value(), as);
  velmora::SpawnOptions o;
  o.program = as.string();
  o.args = {"30"};
  return std::move(*velmora::spawn(o));
}

TEST(ActivationGuard, BlocksOnlyForARunningStandaloneRemapper) {
  FakeEngine scratch;
  const fs::path standalone = scratch.dir / "app" / "Chordmap.Backend";
  auto named = run_copy_of_sleep(scratch.dir / "elsewhere" / "Chordmap.Backend");
  auto other = run_copy_of_sleep(scratch.dir / "other" / "sleeper");
  auto linked_target = run_copy_of_sleep(scratch.dir / "real" / "engine");
  fs::create_directories(scratch.dir / "link");
  fs::create_symlink(scratch.dir / "real" / "engine", scratch.dir / "link" / "engine");
  const pid_t gone_pid = velmora::testing::ended_pid();
  ASSERT_GT(gone_pid, 0);

  auto doc = [](long long pid) { return "{\"enabled\":true,\"pid\":" + std::to_string(pid) + "}"; };
  auto padded = [&](long long pid, size_t size) {
    std::string d = doc(pid);
    return d + std::string(size - d.size(), ' ');
  };
  struct Case {
    std::string name, text;
    fs::path standalone;
    bool blocked;
  };
  const fs::path link = scratch.dir / "link" / "engine";
  const std::vector<Case> cases = {
      {"no file", "", standalone, false},
      {"named Chordmap.Backend elsewhere", doc(named.pid()), standalone, true},
      {"through a link to the standalone path", doc(linked_target.pid()), link, true},
      {"another program", doc(other.pid()), standalone, false},
      {"remapping off", "{\"enabled\":false,\"pid\":" + std::to_string(named.pid()) + "}", standalone, false},
      {"enabled not a bool", "{\"enabled\":1,\"pid\":" + std::to_string(named.pid()) + "}", standalone, false},
      {"process gone", doc(gone_pid), standalone, false},
      {"pid 0", doc(0), standalone, false},
      {"pid -5", doc(-5), standalone, false},
      {"pid 2^31", doc(2147483648LL), standalone, false},
      {"fractional pid", "{\"enabled\":true,\"pid\":12.5}", standalone, false},
      {"not JSON", "{", standalone, false},
      {"256 KiB", padded(named.pid(), 262144), standalone, true},
      {"one byte more", padded(named.pid(), 262145), standalone, false},
      // Another user's process (init) never blocks, whatever its path.
      {"another user's process", doc(1), fs::path("/proc/1/exe"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path status = scratch.dir / "status.json";
    fs::remove(status);
    if (!c.text.empty()) testing::write_file(status, c.text);
    ActivationGuard guard{status, c.standalone};
    if (c.name == "another user's process" && ::getuid() == 0) continue;  // root reaches every process
    auto reason = guard.blocked_reason();
    EXPECT_EQ(reason.has_value(), c.blocked);
    if (reason) {
      EXPECT_EQ(*reason, kStandaloneBlockedText);
    }
  }
  named.stop(std::chrono::milliseconds(100));
  other.stop(std::chrono::milliseconds(100));
  linked_target.stop(std::chrono::milliseconds(100));
}

TEST(ActivationGuard, LooksInTheStandaloneApplicationsFolder) {
  auto g = ActivationGuard::for_home("/home/u");
  EXPECT_EQ(g.status_path, fs::path("/home/u/Library/Application Support/kr.ossk.chordmap/backend.status.json"));
  EXPECT_EQ(g.standalone_backend, fs::path("/Applications/Chordmap.app/Contents/Resources/resources/Chordmap.Backend"));
}

}  // namespace
}  // namespace keyboard_guard_test
}  // namespace velmora_ui::keyboard
