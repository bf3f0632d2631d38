#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "usage/provider_icon.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace velmora::bar {
namespace usage_icon_test {
namespace {

namespace I = ProviderIcon;
namespace fs = std::filesystem;

const fs::path kSourceTree = VELMORA_SOURCE_DIR;

// Whether some pixel of a bitmap has ink.
bool inked(const ui::Image& image) {
  for (std::size_t i = 3; i < image.rgba().size(); i += 4)
    if (image.rgba()[i]) return true;
  return false;
}

TEST(ProviderIcons, TheOwnArtworkOfEveryProviderDraws) {
  for (const char* id : {"codex", "cursor", "zai", "gemini", "antigravity"}) {
    auto image = I::loadSVG(kSourceTree / "bar/Assets" / (std::string(id) + ".svg"));
    ASSERT_TRUE(image) << id;
    EXPECT_FALSE(image->isSymbol()) << id;
    EXPECT_EQ(image->pixelWidth(), 32) << id;
    EXPECT_TRUE(inked(*image)) << id;
  }
}

TEST(ProviderIcons, TheBundleFirstTheSourceTreeOnlyInTheSelftestElseTheLetterSymbol) {
  velmora::testing::TempDir dir;
  fs::create_directories(dir / "Resources/ProviderIcons");
  fs::copy_file(kSourceTree / "bar/Assets/zai.svg", dir / "Resources/ProviderIcons/zai.svg");
  std::ofstream(dir / "Resources/ProviderIcons/cursor.svg") << "not an svg";
  const struct {
    const char* name;
    std::string id;
    I::Sources sources;
    std::optional<std::string> symbol;  // none: the artwork
  } cases[] = {
      {"from the bundle", "zai", {dir / "Resources", false, dir.path()}, std::nullopt},
      {"unreadable artwork", "cursor", {dir / "Resources", true, kSourceTree}, "c.circle"},
      {"not in the bundle", "codex", {dir / "Resources", false, kSourceTree}, "c.circle"},
      {"no bundle", "gemini", {std::nullopt, false, kSourceTree}, "g.circle"},
      {"the self-test's source tree", "gemini", {std::nullopt, true, kSourceTree}, std::nullopt},
      {"the self-test elsewhere", "gemini", {std::nullopt, true, dir.path()}, "g.circle"},
      {"an unknown id", "nope", {dir / "Resources", true, kSourceTree}, "n.circle"},
  };
  for (const auto& c : cases) {
    auto image = I::load(c.id, c.sources);
    ASSERT_TRUE(image) << c.name;
    EXPECT_TRUE(image->isTemplate()) << c.name;
    EXPECT_EQ(image->isSymbol(), c.symbol.has_value()) << c.name;
    if (c.symbol) {
      EXPECT_EQ(image->symbolName(), *c.symbol) << c.name;
    }
  }
  // An id is a name, never a path; without artwork or symbol nothing is given.
  const I::Sources everywhere{dir / "Resources", true, dir.path()};
  EXPECT_FALSE(I::artworkFile("../Resources/ProviderIcons/zai", everywhere));
  EXPECT_FALSE(I::load("../Resources/ProviderIcons/zai", everywhere));
}

TEST(ProviderIcons, NamesAndTheCache) {
  const std::pair<const char*, const char*> names[] = {{"codex", "Codex"},   {"cursor", "Cursor"},
                                                       {"zai", "Z.ai"},      {"gemini", "Gemini"},
                                                       {"antigravity", "Antigravity"}, {"nope", "nope"}};
  for (auto [id, name] : names) EXPECT_EQ(I::name(id), name);
  // The test binary has no bundle and no "--selftest": letter symbols, made once.
  auto first = I::image("zai");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->symbolName(), "z.circle");
  EXPECT_TRUE(first->isTemplate());
  EXPECT_EQ(I::image("zai"), first);
  EXPECT_EQ(I::image(""), nullptr);
}

}  // namespace
}  // namespace usage_icon_test
}  // namespace velmora::bar
