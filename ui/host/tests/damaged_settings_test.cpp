// Settings files that read as their defaults because they are damaged keep
// their bytes as "<name>.damaged" (".damaged.1", … beside older copies) when
// a change replaces them; and active.json
// changes of several programs, each under the lock file beside it, never
// undo each other.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/appearance.hpp"
#include "desktop/desktop_settings.hpp"
#include "test_support.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/file_lock.hpp"
#include "velmora/testing/locks.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "wallpaper_config/active_document.hpp"
#include "wallpaper_config/performance_rules.hpp"
#include "wallpaper_config/playback_settings.hpp"
#include "wallpaper_config/playlists.hpp"
#include "wallpaper_config/stored_config.hpp"

namespace damaged_settings_test {
namespace fs = std::filesystem;
using namespace velmora_ui;
using velmora::testing::TempDir;
using velmora_ui::test_support::CaptureLog;
using velmora_ui::test_support::read_file;
using velmora_ui::test_support::write_file;

namespace {

// One settings file, a change through its saver, and whether the new file
// holds that change.
struct Setting {
  const char* file;
  std::function<bool(const fs::path& root)> change;
  std::function<bool(const fs::path& root)> holds_change;
};

std::vector<Setting> settings() {
  namespace wc = wallpaper_config;
  return {
      {"desktop.json",
       [](const fs::path& root) { return desktop::update_display_settings_at(root, false, true).has_value(); },
       [](const fs::path& root) {
         return desktop::read_settings_at(root) == desktop::DesktopSettings{false, true, true, false};
       }},
      {"appearance.json", [](const fs::path& root) { return set_appearance_at(root, AppearanceMode::dark).has_value(); },
       [](const fs::path& root) { return read_file(root / "appearance.json") == R"({"mode":"dark"})"; }},
      {"active.json", [](const fs::path& root) { return wc::set_wallpaper_audio_at(root, false, 0.5).has_value(); },
       [](const fs::path& root) {
         auto doc = wc::read_active_doc_at(root);
         return doc && doc->volume == 0.5;
       }},
      {"wallpaper-config.json",
       [](const fs::path& root) {
         wc::PerformanceRules rules;
         rules.onBattery = "pause";
         return wc::set_performance_rules_at(root, rules).has_value();
       },
       [](const fs::path& root) {
         auto stored = wc::read_stored_config_if_exists(root);
         return stored && stored->rules.onBattery == "pause";
       }},
      {"playlists.json",
       [](const fs::path& root) {
         playlists::SavePlaylistInput input;
         input.name = "Evening";
         input.items = {"a"};
         input.order = "sequential";
         return playlists::save_playlist_at(root, std::move(input)).has_value();
       },
       [](const fs::path& root) {
         auto list = playlists::read_playlists_at(root);
         return list.size() == 1 && list[0].name == "Evening";
       }},
  };
}

}  // namespace

TEST(DamagedSettings, DamagedFileIsKeptWithItsBytesAndTheNewFileHoldsTheChange) {
  // Each file's own reader takes these as its defaults.
  const std::string damaged[] = {"{\"showDockIcon\": tru", "{\"mode\":\"Dark\"}\n", "{\"spec\":0.1,\"active\":\"x\"}",
                                 "{\"rules\": 7", "[{\"id\":1}]"};
  auto all = settings();
  for (size_t i = 0; i < all.size(); ++i) {
    const Setting& s = all[i];
    SCOPED_TRACE(s.file);
    TempDir root;
    const fs::path file = root / s.file;
    const fs::path older = root / (std::string(s.file) + ".damaged");
    const fs::path kept = root / (std::string(s.file) + ".damaged.1");
    write_file(file, damaged[i]);
    write_file(older, "an older damaged copy");
    CaptureLog log;
    ASSERT_TRUE(s.change(root.path()));
    // An older copy stays: this one is kept under the next free name.
    EXPECT_EQ(read_file(older), "an older damaged copy");
    EXPECT_EQ(read_file(kept), damaged[i]);
    EXPECT_TRUE(s.holds_change(root.path())) << read_file(file);
    std::vector<std::string> kept_lines;
    for (const auto& line : log.lines())
      if (line.find(".damaged") != std::string::npos) kept_lines.push_back(line);
    ASSERT_EQ(kept_lines.size(), 1u);
    EXPECT_EQ(kept_lines[0], "Kept the damaged settings file " + file.native() + " as " + kept.native());

    // The next change replaces a sound file: the kept copies stay as they were.
    write_file(kept, "kept");
    ASSERT_TRUE(s.change(root.path()));
    EXPECT_EQ(read_file(kept), "kept");
    EXPECT_EQ(read_file(older), "an older damaged copy");
    EXPECT_FALSE(fs::exists(root / (std::string(s.file) + ".damaged.2")));
  }
}

TEST(DamagedSettings, MissingOrSoundFileIsNoDamage) {
  for (const Setting& s : settings()) {
    SCOPED_TRACE(s.file);
    TempDir root;
    ASSERT_TRUE(s.change(root.path()));
    EXPECT_TRUE(s.holds_change(root.path()));
    ASSERT_TRUE(s.change(root.path()));
    EXPECT_FALSE(fs::exists(root / (std::string(s.file) + ".damaged")));
  }
}

TEST(ActiveDocumentLock, WritersInterleavingKeepEachOthersChange) {
  namespace wc = wallpaper_config;
  TempDir root;
  const fs::path active = root / "active.json";
  ASSERT_TRUE(wc::set_wallpaper_audio_at(root.path(), false, 0.2));

  // Another program (the bar, say) holds the lock file and is between its
  // read and its rename when velmora_ui changes the volume.
  auto other = velmora::FileLock::acquire(velmora::FileLock::beside(active));
  ASSERT_TRUE(other) << other.error();
  std::string read_by_other = read_file(active);
  std::atomic<bool> done{false};
  std::thread ui([&] {
    EXPECT_TRUE(wc::set_wallpaper_audio_at(root.path(), false, 0.7));
    done = true;
  });
  EXPECT_TRUE(velmora::testing::lock_waiter_seen(velmora::FileLock::beside(active)));
  EXPECT_FALSE(done) << "velmora_ui changed active.json while another program held its lock";
  auto doc = wc::parse_active_doc(read_by_other);
  ASSERT_TRUE(doc);
  doc->paused = true;
  ASSERT_TRUE(velmora::atomic_file::write_bytes(active, wc::active_doc_bytes(*doc)));
  other->release();
  ui.join();

  auto final_doc = wc::read_active_doc_at(root.path());
  ASSERT_TRUE(final_doc);
  EXPECT_TRUE(final_doc->paused);
  EXPECT_EQ(final_doc->volume, 0.7);
}
}  // namespace damaged_settings_test
