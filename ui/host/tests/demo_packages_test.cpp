// The two shipped demos: installed once, never over anything already there.
#include <fstream>

#include <gtest/gtest.h>

#include "library/demo_packages.hpp"
#include "library/library_scan.hpp"
#include "library/manifest.hpp"
#include "test_files.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora_ui {
namespace demo_packages_test {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;
using testing::names_in;
using testing::read_file;

TEST(DemoPackages, InstallValidPackagesOnce) {
  TempDir tmp;
  ASSERT_TRUE(install_web_demo_at(tmp.path()));
  ASSERT_TRUE(install_audio_demo_at(tmp.path()));
  auto web = validate_package(tmp / "library/mouse-orbit");
  ASSERT_TRUE(web);
  EXPECT_EQ(web->title, "Mouse Orbit");
  EXPECT_EQ(web->packageType, "web");
  EXPECT_FALSE(web->hasProperties || web->audioResponsive);
  EXPECT_EQ(web->entryPath, std::nullopt);
  EXPECT_EQ(web->previewPath, std::nullopt);
  auto audio = validate_package(tmp / "library/audio-spectrum");
  ASSERT_TRUE(audio);
  EXPECT_TRUE(audio->hasProperties && audio->audioResponsive);
  std::string manifest = read_file(tmp / "library/mouse-orbit/wall.json");
  EXPECT_TRUE(manifest.starts_with("{\n  \"spec\": 0.2,\n  \"id\": \"mouse-orbit\","));
  EXPECT_TRUE(manifest.ends_with("}\n"));

  // A second install, and one over a broken folder, change nothing.
  fs::remove(tmp / "library/mouse-orbit/index.html");
  ASSERT_TRUE(install_web_demo_at(tmp.path()));
  EXPECT_FALSE(fs::exists(tmp / "library/mouse-orbit/index.html"));
}

TEST(DemoPackages, LeaveAFileOfTheSameNameAlone) {
  TempDir tmp;
  fs::create_directories(tmp / "library");
  std::ofstream(tmp / "library/audio-spectrum") << "mine";
  ASSERT_TRUE(install_audio_demo_at(tmp.path()));
  EXPECT_EQ(read_file(tmp / "library/audio-spectrum"), "mine");
  auto list = scan_library_at(tmp / "library");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
}

}  // namespace
}  // namespace demo_packages_test
}  // namespace velmora_ui
