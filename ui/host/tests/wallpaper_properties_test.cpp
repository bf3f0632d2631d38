// Property values and presets: where stored values go in active.json, the
// preset rules, and copying a picked file into a package.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "wallpaper_config/active_document.hpp"
#include "config_fixture.hpp"
#include "wallpaper_config/playback_settings.hpp"
#include "wallpaper_config/presets.hpp"
#include "wallpaper_config/stored_config.hpp"
#include "wallpaper_config/wallpaper_properties.hpp"

namespace velmora_ui::wallpaper_config {
namespace wallpaper_properties_test {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::SupportDir;
using testing::write_file;
using velmora::json::Value;

struct PropertiesTest : ::testing::Test {
  SupportDir dir;
  std::string a = dir.add_package("a");
  std::string b = dir.add_package("b");
  const fs::path& root = dir.root;
  PropertyMap values{{"k", Value(1)}};
};

TEST_F(PropertiesTest, ValuesReachActiveJsonOnlyWhereThePackageIsShown) {
  // a at the top level and in slot D1; b in slot D2.
  ASSERT_TRUE(write_active_selection(root, a));
  ASSERT_TRUE(select_wallpaper_for_display_at(root, "D1", "a"));
  ASSERT_TRUE(select_wallpaper_for_display_at(root, "D2", "b"));

  // A display whose slot shows another package: only the stored values and the top level change.
  ASSERT_TRUE(set_wallpaper_properties_at(root, "a", values, " d2 "));
  auto doc = *read_active_doc_at(root);
  EXPECT_EQ(doc.properties, values);
  EXPECT_TRUE(doc.displays.at("D1").properties.empty());
  EXPECT_TRUE(doc.displays.at("D2").properties.empty());
  ASSERT_TRUE(set_wallpaper_properties_at(root, "a", values, "d1"));
  EXPECT_EQ(read_active_doc_at(root)->displays.at("D1").properties, values);
  // b is shown only in D2 and no display is named: only the stored values change.
  ASSERT_TRUE(set_wallpaper_properties_at(root, "b", {{"x", Value("y")}}, std::nullopt));
  EXPECT_TRUE(read_active_doc_at(root)->displays.at("D2").properties.empty());
  EXPECT_EQ(read_stored_config_at(root).perWallpaperProperties.at("b").at("x"), Value("y"));
  // Selected next time, b brings them along.
  ASSERT_TRUE(write_active_selection(root, b));
  EXPECT_EQ(read_active_doc_at(root)->properties.at("x"), Value("y"));

  // An empty map removes the entry and empties what is shown.
  ASSERT_TRUE(set_wallpaper_properties_at(root, "b", {}, std::nullopt));
  EXPECT_FALSE(read_stored_config_at(root).perWallpaperProperties.contains("b"));
  EXPECT_TRUE(read_active_doc_at(root)->properties.empty());

  EXPECT_EQ(set_wallpaper_properties_at(root, "c", values, std::nullopt).error(), "유효한 wallpkg를 찾을 수 없습니다: c");
  auto view = read_wallpaper_properties_at(root, "a");
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->schema.empty());  // no properties in its manifest
  EXPECT_EQ(view->values, values);
}

TEST_F(PropertiesTest, PresetsAreSavedByNameAppliedAndDeleted) {
  EXPECT_EQ(save_wallpaper_preset_at(root, "zz", "n").error(), "유효한 wallpkg를 찾을 수 없습니다: zz");
  EXPECT_EQ(save_wallpaper_preset_at(root, "a", " \n").error(), kPresetNameEmptyText);

  auto list = save_wallpaper_preset_at(root, "a", " 밤 ");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  WallpaperPreset night = (*list)[0];
  EXPECT_EQ(night.name, "밤");
  EXPECT_EQ(night.id.size(), 32u);
  EXPECT_TRUE(night.properties.empty());

  ASSERT_TRUE(set_wallpaper_properties_at(root, "a", values, std::nullopt));
  list = save_wallpaper_preset_at(root, "a", "Day");
  // The same name once trimmed, byte for byte: that preset takes the new values in place.
  list = save_wallpaper_preset_at(root, "a", "\t밤  ");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, night.id);
  EXPECT_EQ((*list)[0].name, "밤");
  EXPECT_EQ((*list)[0].properties, values);
  EXPECT_EQ((*list)[1].name, "Day");
  {
    auto stored = read_stored_config_at(root).presets.at("a");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].id, night.id);
    EXPECT_EQ(stored[0].properties, values);
  }
  // Names compare byte for byte: a name differing only in case is another preset.
  list = save_wallpaper_preset_at(root, "a", "day");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[2].name, "day");
  EXPECT_NE((*list)[2].id, (*list)[1].id);
  EXPECT_EQ((*list)[1].name, "Day");

  // Applying the values replaces the stored ones whole; an empty preset removes them.
  ASSERT_TRUE(set_wallpaper_properties_at(root, "a", {{"other", Value(true)}}, std::nullopt));
  ASSERT_TRUE(write_active_selection(root, a));
  ASSERT_TRUE(apply_wallpaper_preset_at(root, "a", night.id, std::nullopt));
  EXPECT_EQ(read_stored_config_at(root).perWallpaperProperties.at("a"), values);
  EXPECT_EQ(read_active_doc_at(root)->properties, values);
  auto empty = save_wallpaper_preset_at(root, "b", "none");
  ASSERT_TRUE(apply_wallpaper_preset_at(root, "b", (*empty)[0].id, std::nullopt));
  EXPECT_FALSE(read_stored_config_at(root).perWallpaperProperties.contains("b"));
  EXPECT_EQ(apply_wallpaper_preset_at(root, "a", "missing", std::nullopt).error(), kPresetNotFoundText);
  EXPECT_EQ(apply_wallpaper_preset_at(root, "q", night.id, std::nullopt).error(), kPresetNotFoundText);

  auto left = delete_wallpaper_preset_at(root, "a", night.id);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->size(), 2u);
  EXPECT_EQ((*left)[0].name, "Day");
  EXPECT_EQ((*left)[1].name, "day");
  // A wallpaper without presets, even one not in the library, gets an empty list written.
  auto none = delete_wallpaper_preset_at(root, "gone", "x");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_NE(read_file(dir.stored_file()).find("\"gone\": []"), std::string::npos);
}

TEST_F(PropertiesTest, PickedFilesAreCopiedOnlyWhenTheyAreRealFiles) {
  fs::path pick = root / "picked";
  fs::create_directories(pick);
  write_file(pick / "small.JPG", "jpeg");
  ::chmod((pick / "small.JPG").c_str(), 0640);

  auto copied = copy_property_file_into_package(a, "!!", pick / "small.JPG");
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_TRUE(copied->starts_with(".velmora-user-assets/prop-")) << *copied;
  EXPECT_TRUE(copied->ends_with(".jpg")) << *copied;
  EXPECT_EQ(read_file(fs::path(a) / *copied), "jpeg");
  struct stat st {};
  ASSERT_EQ(::stat((fs::path(a) / *copied).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  struct Name {
    const char* file;
    const char* ends;
  } names[] = {{"x.tar-gz", ".bin"}, {"noext", ".bin"}, {".hidden", ".bin"}, {"a.Mp4", ".mp4"}, {"é.ogg", ".ogg"}};
  for (const auto& n : names) {
    write_file(pick / n.file, "x");
    auto r = copy_property_file_into_package(a, "Key_1", pick / n.file);
    ASSERT_TRUE(r) << n.file;
    EXPECT_TRUE(r->starts_with(".velmora-user-assets/key-1-")) << *r;
    EXPECT_TRUE(r->ends_with(n.ends)) << *r;
  }

  // A link is refused even when it points to a small regular file; so is a folder.
  fs::create_symlink(pick / "small.JPG", pick / "link.png");
  EXPECT_EQ(copy_property_file_into_package(a, "k", pick / "link.png").error(), kNotRegularFileText);
  EXPECT_EQ(copy_property_file_into_package(a, "k", pick).error(), kNotRegularFileText);
  EXPECT_EQ(copy_property_file_into_package(a, "k", pick / "missing.png").error(), "No such file or directory (os error 2)");

  // Exactly 64 MiB is allowed, one byte more is not (sparse files: no real 64 MiB written).
  write_file(pick / "edge.mp4", "");
  ASSERT_EQ(::truncate((pick / "edge.mp4").c_str(), off_t(kMaxUserAssetBytes)), 0);
  EXPECT_TRUE(copy_property_file_into_package(a, "v", pick / "edge.mp4"));
  ASSERT_EQ(::truncate((pick / "edge.mp4").c_str(), off_t(kMaxUserAssetBytes + 1)), 0);
  EXPECT_EQ(copy_property_file_into_package(a, "v", pick / "edge.mp4").error(), kAssetTooLargeText);

  // A package that no longer validates keeps no copy.
  size_t before = std::distance(fs::directory_iterator(fs::path(a) / kUserAssetFolder), {});
  write_file(fs::path(b) / "wall.json", "{");
  EXPECT_EQ(copy_property_file_into_package(b, "k", pick / "small.JPG").error(), kPackagePathCheckFailedText);
  EXPECT_TRUE(fs::is_empty(fs::path(b) / kUserAssetFolder));
  EXPECT_EQ(size_t(std::distance(fs::directory_iterator(fs::path(a) / kUserAssetFolder), {})), before);
}

}  // namespace
}  // namespace wallpaper_properties_test
}  // namespace velmora_ui::wallpaper_config
