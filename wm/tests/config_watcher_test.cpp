#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "actor/config_watcher.hpp"
#include "velmora/clock.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace config_watcher_test {
namespace {
using namespace quarn_wm::actor;
using config_watcher::ConfigWatcher;
using velmora::testing::TempDir;
namespace fs = std::filesystem;

void put(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::trunc);
  out << text;
}

// A running configuration actor whose accepted configurations are counted.
struct Actor {
  std::mutex m;
  int accepted = 0;
  velmora::Sender<config::Event> tx;
  Actor(const fs::path& path, std::string_view text)
      : tx(config::ConfigActor::spawn_with_path(*config::Config::parse(text),
                                                [this](config::Config) {
                                                  std::lock_guard lock(m);
                                                  ++accepted;
                                                  return true;
                                                },
                                                path)) {}
  int count() {
    std::lock_guard lock(m);
    return accepted;
  }
};

constexpr std::string_view kCold = "[settings]\nhot_reload = false\n[keys]\nH = \"debug\"\n";

TEST(ConfigWatcher, WhichChangesConcernTheFile) {
  TempDir dir;
  fs::create_directories(dir / "real");
  put(dir / "real/config.toml", kCold);
  fs::create_symlink(dir / "real/config.toml", dir / "config.toml");
  Actor actor(dir / "config.toml", kCold);
  ConfigWatcher w(actor.tx, dir / "config.toml", false);
  EXPECT_TRUE(w.is_relevant(dir / "config.toml"));
  EXPECT_TRUE(w.is_relevant(dir / "real/config.toml"));
  EXPECT_TRUE(w.is_relevant(dir / "other/config.toml"));  // the same file name
  EXPECT_FALSE(w.is_relevant(dir / "real/other.toml"));
  fs::create_hard_link(dir / "real/config.toml", dir / "real/hard.toml");
  EXPECT_TRUE(w.is_relevant(dir / "real/hard.toml"));  // the same file
}

TEST(ConfigWatcher, ColdReloadsOnlyForChangedBindings) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  put(path, kCold);
  Actor actor(path, kCold);
  ConfigWatcher w(actor.tx, path, false);

  put(path, "[settings]\nhot_reload = false\nanimation_fps = 30\n[keys]\nH = \"debug\"\n");
  w.on_change(path);
  EXPECT_EQ(actor.count(), 0);
  EXPECT_EQ(config::query_config(actor.tx)->settings.animation_fps, 100.0);

  put(path, "not toml");
  w.on_change(path);
  EXPECT_EQ(actor.count(), 0);

  // A changed binding reloads the whole file, and the reloaded hot_reload counts from then on.
  put(path, "[settings]\nanimation_fps = 30\n[keys]\nH = \"serialize\"\n");
  w.on_change(path);
  EXPECT_EQ(actor.count(), 1);
  EXPECT_EQ(config::query_config(actor.tx)->settings.animation_fps, 30.0);
  EXPECT_TRUE(w.hot_reload());
  put(path, "[settings]\nanimation_fps = 60\n[keys]\nH = \"serialize\"\n");
  w.on_change(path);
  EXPECT_EQ(actor.count(), 2);
}

TEST(ConfigWatcher, SettledChangesOnDiskReload) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  const std::string_view hot = "[settings]\n[keys]\n";
  Actor actor(path, hot);
  velmora::FakeClock clock;
  velmora::RunLoop loop(clock);
  ConfigWatcher w(actor.tx, path, true);
  ASSERT_TRUE(w.start(loop));

  // Created after the start: relevant by its name.
  put(path, "[settings]\nanimate = true\n[keys]\n");
  for (int i = 0; i < 20 && loop.run_once(std::chrono::milliseconds(50)); ++i) {
  }
  EXPECT_EQ(actor.count(), 0);  // still within the quiet period
  clock.advance(config_watcher::kQuietPeriod);
  loop.run_once(std::chrono::milliseconds(0));
  EXPECT_EQ(actor.count(), 1);
  EXPECT_TRUE(config::query_config(actor.tx)->settings.animate);

  // A folder that does not exist: nothing is watched.
  ConfigWatcher nowhere(actor.tx, dir / "missing/config.toml", true);
  EXPECT_FALSE(nowhere.start(loop));
}

}  // namespace
}  // namespace config_watcher_test
