// The asset store (loose files over archive entries) and the texture
// registry of one scene conversion.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_files.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "workshop/scene_assets.hpp"
#include "workshop/workshop_tex.hpp"
#include "workshop_scene_fixture.hpp"

namespace velmora_ui {
namespace workshop_scene_assets_test {
namespace {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace workshop_test;
using velmora_ui::testing::names_in;
using velmora_ui::testing::read_file;
using velmora_ui::testing::write_file;

PkgArchive parse_archive(const std::vector<std::pair<std::string, std::string>>& files) {
  auto archive = PkgArchive::parse(archive_of(files));
  EXPECT_TRUE(archive) << archive.error();
  return archive ? std::move(*archive) : PkgArchive{};
}

std::string read_text(const VirtualAssetStore& store, std::string_view path) {
  auto bytes = store.read(path);
  return bytes ? std::string(bytes->view()) : "<none>";
}

TEST(SceneAssets, TextureCandidatesInOrder) {
  struct Case {
    const char* key;
    std::vector<std::string> want;
  } cases[] = {
      {"sky", {"sky", "sky.tex", "materials/sky", "materials/sky.tex"}},
      {"sky.tex", {"sky.tex", "materials/sky.tex"}},
      {"materials/sky", {"materials/sky", "materials/sky.tex"}},
      {"materials/sky.tex", {"materials/sky.tex"}},
  };
  for (const Case& c : cases) EXPECT_EQ(texture_candidates(c.key), c.want) << c.key;
}

TEST(SceneAssets, StoreReadsLooseFilesFirstThenExactThenCaseBlindEntries) {
  velmora::testing::TempDir tmp;
  const fs::path item = tmp / "item";
  write_file(item / "shadowed.json", "loose");
  write_file(tmp / "outside.txt", "outside");
  fs::create_symlink(tmp / "outside.txt", item / "link.txt");
  fs::create_directories(item / "folder");
  write_file(item / "big.bin", "");
  fs::resize_file(item / "big.bin", kLooseAssetSizeMax + 1);  // sparse

  const PkgArchive archive = parse_archive({{"shadowed.json", "entry"},
                                            {"link.txt", "entry link"},
                                            {"folder", "entry folder"},
                                            {"big.bin", "entry big"},
                                            {"Materials/Sky.TEX", "upper"},
                                            {"materials/SKY.tex", "mixed"},
                                            {"materials/exact.tex", "exact"},
                                            {"materials/EXACT.tex", "other case"}});
  const VirtualAssetStore store(&archive, fs::canonical(item));
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"shadowed.json", "loose"},
      {".\\shadowed.json", "loose"},
      {"link.txt", "entry link"},  // the link leaves the item folder
      {"folder", "entry folder"},
      {"big.bin", "entry big"},
      {"materials/exact.tex", "exact"},
      {"materials/sky.tex", "upper"},  // the first in byte order of the stored paths
      {"MATERIALS/sky.TEX", "upper"},
      {"../outside.txt", "<none>"},
      {"/etc/hostname", "<none>"},
      {"missing", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_text(store, c.path), c.want) << c.path;

  // Without a folder only the archive answers; without either, nothing does.
  const VirtualAssetStore archive_only(&archive, std::nullopt);
  EXPECT_EQ(read_text(archive_only, "shadowed.json"), "entry");
  const VirtualAssetStore nothing(nullptr, std::nullopt);
  EXPECT_EQ(read_text(nothing, "shadowed.json"), "<none>");
}

TEST(SceneAssets, ReadJsonGivesNothingForBrokenDocuments) {
  const PkgArchive archive =
      parse_archive({{"good.json", R"({"a":1,"a":2,"b":[]})"}, {"bad.json", "{\"a\":"}, {"two.json", "{} {}"}});
  const VirtualAssetStore store(&archive, std::nullopt);
  auto good = store.read_json("good.json");
  ASSERT_TRUE(good);
  EXPECT_EQ(json::write(*good), R"({"a":2,"b":[]})");
  EXPECT_FALSE(store.read_json("bad.json"));
  EXPECT_FALSE(store.read_json("two.json"));
  EXPECT_FALSE(store.read_json("missing.json"));
}

struct RegistryFixture : ::testing::Test {
  velmora::testing::TempDir tmp;
  fs::path assets = tmp / "assets";
  void SetUp() override { fs::create_directories(assets); }
};

using SceneTextures = RegistryFixture;

TEST_F(SceneTextures, ResolvesByCandidateAndDecodesEachTextureOnce) {
  const PkgArchive archive = parse_archive({{"materials/foo.tex", text_of(rgba_tex(3, 2))}, {"junk.tex", "not a texture"}});
  const VirtualAssetStore store(&archive, std::nullopt);
  AssetRegistry registry(store, assets);

  auto first = registry.resolve_texture("  foo\t");
  ASSERT_TRUE(first);
  EXPECT_EQ(json::write(texture_ref_json(*first)), R"({"src":"assets/materials_foo_tex.png","isVideo":false,"width":3,"height":2})");
  for (const char* same : {"foo", "materials/foo.tex", "materials\\foo", "materials\\foo.tex", "foo.tex"}) {
    auto again = registry.resolve_texture(same);
    ASSERT_TRUE(again) << same;
    EXPECT_EQ(again->src, first->src) << same;
  }
  EXPECT_EQ(registry.count, 1u);
  EXPECT_EQ(names_in(assets), std::vector<std::string>{"materials_foo_tex.png"});
  auto png = read_file(assets / "materials_foo_tex.png");
  EXPECT_EQ(registry.total_bytes, png.size());

  for (const char* none : {"", "   ", "_rt_FullFrameBuffer", "junk", "missing"})
    EXPECT_FALSE(registry.resolve_texture(none)) << none;
  EXPECT_EQ(registry.count, 1u);
}

TEST_F(SceneTextures, SameStemsGetSuffixesAndTheFirstLargestPngIsKept) {
  const PkgArchive archive = parse_archive({{"materials/a.tex", text_of(rgba_tex(100, 100, 1))},
                                            {"materials/A.tex", text_of(rgba_tex(100, 100, 2))},
                                            {"wide.tex", text_of(rgba_tex(200, 50))},
                                            {"clip.tex", text_of(embedded_tex(kMp4File, 400, 400))}});
  const VirtualAssetStore store(&archive, std::nullopt);
  AssetRegistry registry(store, assets);
  EXPECT_EQ(registry.resolve_texture("materials/a.tex")->src, "assets/materials_a_tex.png");
  EXPECT_EQ(registry.resolve_texture("materials/A.tex")->src, "assets/materials_a_tex_2.png");
  EXPECT_TRUE(registry.resolve_texture("wide"));
  auto clip = registry.resolve_texture("clip");
  ASSERT_TRUE(clip);
  EXPECT_TRUE(clip->isVideo);
  EXPECT_EQ(clip->src, "assets/clip_tex.mp4");
  EXPECT_EQ(read_file(assets / "clip_tex.mp4"), text_of(kMp4File));
  EXPECT_EQ(registry.best_image, assets / "materials_a_tex.png");
  EXPECT_EQ(registry.best_area, 10000u);
}

TEST_F(SceneTextures, TexturesWithLongArchivePathsAreStillWritten) {
  const std::string path = "materials/" + std::string(290, 'q') + ".tex";
  const PkgArchive archive = parse_archive({{path, text_of(rgba_tex(1, 1))}, {"materials/" + std::string(290, 'Q') + ".TEX",
                                                                             text_of(rgba_tex(2, 1))}});
  const VirtualAssetStore store(&archive, std::nullopt);
  AssetRegistry registry(store, assets);
  const std::string stem = "materials_" + std::string(190, 'q');
  for (const auto& [entry, bytes] : archive.entries) ASSERT_TRUE(registry.resolve_texture(entry)) << entry.size();
  EXPECT_EQ(names_in(assets), (std::vector<std::string>{stem + ".png", stem + "_2.png"}));
}

TEST_F(SceneTextures, SpriteFramesAreWrittenAsTheirOwnShortestNumbers) {
  const Bytes sprites = sprite_section("TEXS0002", 2, std::nullopt,
                                       {{0, {0.1f, 0, 0.5f, 1, 0, 0, 0.25f}}, {7, {1e-7f, 3.4e38f, -2, 0, 1, 1, 0}}});
  const PkgArchive archive = parse_archive({{"sheet.tex", text_of(embedded_tex(kMp4File, 8, 4, sprites))}});
  const VirtualAssetStore store(&archive, std::nullopt);
  AssetRegistry registry(store, assets);
  auto sheet = registry.resolve_texture("sheet");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(json::write(texture_ref_json(*sheet)),
            R"({"src":"assets/sheet_tex.mp4","isVideo":true,"width":8,"height":4,"frames":[)"
            R"({"imageId":0,"frametime":0.1,"x":0.0,"y":0.5,"widthX":1.0,"widthY":0.0,"heightX":0.0,"heightY":0.25},)"
            R"({"imageId":7,"frametime":1e-7,"x":3.4e38,"y":-2.0,"widthX":0.0,"widthY":1.0,"heightX":1.0,"heightY":0.0}]})");
}

TEST_F(SceneTextures, AtMost512TexturesAreAdmitted) {
  std::vector<std::pair<std::string, std::string>> files;
  const std::string tiny = text_of(rgba_tex(1, 1));
  for (int i = 0; i < 513; ++i) files.emplace_back("t" + std::to_string(i) + ".tex", tiny);
  const PkgArchive archive = parse_archive(files);
  const VirtualAssetStore store(&archive, std::nullopt);
  AssetRegistry registry(store, assets);
  for (int i = 0; i < 512; ++i) ASSERT_TRUE(registry.resolve_texture("t" + std::to_string(i))) << i;
  EXPECT_FALSE(registry.resolve_texture("t512"));
  // One already admitted is still answered from the cache.
  EXPECT_TRUE(registry.resolve_texture("t7.tex"));
  EXPECT_EQ(registry.count, 512u);
}

TEST_F(SceneTextures, TheByteBudgetRefusesWhatWouldPassItButNotLaterSmallerOnes) {
  Bytes jpeg(5000, 0);
  jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF;
  const PkgArchive archive = parse_archive({{"big1.tex", text_of(rgba_tex(64, 64))},
                                            {"big2.tex", text_of(embedded_tex(jpeg, 9, 9))},
                                            {"small.tex", text_of(embedded_tex(kMp4File, 1, 1))}});
  const VirtualAssetStore store(&archive, std::nullopt);
  const uint64_t first = decode_tex(archive.entries.at("big1.tex").read()->span())->data.size();
  AssetRegistry registry(store, assets, {.bytes = first + 1000});
  EXPECT_TRUE(registry.resolve_texture("big1"));
  EXPECT_FALSE(registry.resolve_texture("big2"));  // 5000 bytes do not fit
  EXPECT_TRUE(registry.resolve_texture("small"));
  EXPECT_EQ(registry.total_bytes, first + kMp4File.size());
  EXPECT_EQ(registry.count, 2u);
}

TEST_F(SceneTextures, AFailedWriteStaysCounted) {
  const PkgArchive archive = parse_archive({{"a.tex", text_of(rgba_tex(2, 2))}});
  const VirtualAssetStore store(&archive, std::nullopt);
  AssetRegistry registry(store, tmp / "no-such-folder");
  EXPECT_FALSE(registry.resolve_texture("a"));
  EXPECT_EQ(registry.count, 1u);
  EXPECT_GT(registry.total_bytes, 0u);
  EXPECT_FALSE(registry.best_image);
}

}  // namespace
}  // namespace workshop_scene_assets_test
}  // namespace velmora_ui
