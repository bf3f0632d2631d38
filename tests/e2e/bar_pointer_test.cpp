// VelmoraBar on its own under the pointer as a person uses it: a second
// click on the song item closes its popover, a click on the right island
// reaches its item, the notch card and a hover card close however the
// pointer leaves them, and appearance.json written over in place turns the
// bar dark.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bar_e2e.hpp"
#include "sim_control.hpp"
#include "velmora/json.hpp"

namespace bar_pointer_test {

namespace {

using namespace std::chrono_literals;

// Two displays, a song playing, and an editor window under the main
// display's bar (pointer coordinates, y down).
constexpr const char* kDesk = R"({"displays":[
  {"id":1,"bounds":[0,0,1512,982],"main":true,"builtin":true,"notchHeight":32,"notchWidth":200},
  {"id":2,"bounds":[1512,0,2560,1440]}],
  "apps":[{"pid":812,"bundleId":"com.example.editor","name":"Editor"}],
  "windows":[{"id":40571,"pid":812,"frame":[100,100,800,600],"title":"Untitled"}],
  "nowPlaying":{"state":{"title":"Song","artist":"Artist","playing":true,"duration":200,"elapsedTime":65,
                         "timestamp":1700000000}}})";
constexpr const char* kSongTip = "재생 중 \u2014 Artist \u2014 Song";
constexpr const char* kVolumeTip = "Built-in Output \u00B7 50%";
// A point on the editor's window, well away from the bar.
constexpr double kOnEditor[2] = {400, 400};

class BarPointerE2E : public BarE2E {
 protected:
  void SetUp() override {
    BarE2E::SetUp();
    std::ofstream(dir / "desk.json") << kDesk;
  }
  // The main display's panel once its item with `tip` is there.
  std::optional<json::Value> mainPanel(pid_t pid, const std::string& tip) const {
    std::optional<json::Value> found;
    eventually([&] { return bool(found = mainPanelShowing(pid, tip)); }, 10s);
    return found;
  }
  // Starts the bar and gives its main panel once the item with `tip` shows.
  std::optional<json::Value> startShowing(pid_t& pid, const std::string& tip) {
    pid = start().pid();
    if (!eventually([&] { return ready(pid); }, 15s)) return std::nullopt;
    return mainPanel(pid, tip);
  }
  bool popoverShown(pid_t pid) const {
    for (const auto& win : windows(pid)) {
      const std::vector<double> r = numbers(*win.find("frame"));
      if (r[2] == 320 && r[3] == 256 && win.find("onScreen")->as_bool()) return true;
    }
    return false;
  }
};

TEST_F(BarPointerE2E, ASecondClickOnTheSongItemClosesItsPopoverAndAThirdOpensItAgain) {
  pid_t pid = 0;
  auto panel = startShowing(pid, kSongTip);
  ASSERT_TRUE(panel) << err();
  const auto song = centreOf(pid, *panel, kSongTip);

  click(pid, song);
  ASSERT_TRUE(eventually([&] { return popoverShown(pid); }, 5s));
  click(pid, song);
  ASSERT_TRUE(eventually([&] { return !popoverShown(pid); }, 5s));
  pointer(pid, "move", song.first + 1, song.second);
  EXPECT_FALSE(popoverShown(pid)) << "the release showed it again";
  click(pid, song);
  EXPECT_TRUE(eventually([&] { return popoverShown(pid); }, 5s));
  // A press elsewhere closes it as before.
  click(pid, {kOnEditor[0], kOnEditor[1]});
  EXPECT_TRUE(eventually([&] { return !popoverShown(pid); }, 5s));
}

// The bar that runs on its own lays its file-drop zones over the notch and
// the right island; a click there still reaches the item under it.
TEST_F(BarPointerE2E, AClickOnTheRightIslandReachesItsItem) {
  pid_t pid = 0;
  auto panel = startShowing(pid, kVolumeTip);
  ASSERT_TRUE(panel) << err();
  const json::Value t = tree(pid, *panel);
  ASSERT_EQ(viewsOf(*t.find("view"), "FileStackDropZone").size(), 2u) << json::write(t);
  click(pid, centreOf(pid, *panel, kVolumeTip));
  EXPECT_TRUE(eventually([&] { return popoverShown(pid); }, 5s)) << "the volume item's popover";
}

// Leaving in one jump, to a window below or to the strip beside the islands,
// is leaving: the card closes.
TEST_F(BarPointerE2E, TheNotchCardAndAHoverCardCloseWhenThePointerJumpsAway) {
  pid_t pid = 0;
  auto panel = startShowing(pid, kSongTip);
  ASSERT_TRUE(panel) << err();

  // The strip beside the islands: left of the left island, past its margin.
  const json::Value t = tree(pid, *panel);
  const std::vector<const json::Value*> islands = viewsOf(*t.find("view"), "IslandView");
  ASSERT_EQ(islands.size(), 2u) << json::write(t);
  const double leftEdge = numbers(*islands[0]->find("frame"))[0];
  ASSERT_GT(leftEdge, 20) << "room beside the left island";
  const std::pair<double, double> destinations[] = {{kOnEditor[0], kOnEditor[1]}, {leftEdge / 2 - 3, 19}};

  for (size_t i = 0; i < std::size(destinations); ++i) {
    SCOPED_TRACE(i);
    const auto [x, y] = destinations[i];
    pointer(pid, "move", 300, 500);
    pointer(pid, "move", 756, 19);  // the notch spans x 656 to 856
    ASSERT_TRUE(eventually([&] { return count("INFO HOVER_CARD_OPEN reason=hover") == i + 1; }, 5s)) << err();
    ASSERT_TRUE(eventually([&] { return shownWith(pid, "NotchHoverCardView"); }, 5s));
    pointer(pid, "move", x, y);
    EXPECT_TRUE(eventually([&] { return count("INFO HOVER_CARD_CLOSE") == i + 1; }, 5s)) << err();
    EXPECT_TRUE(eventually([&] { return !shownWith(pid, "NotchHoverCardView"); }, 5s));
  }

  // The CPU item's card, left straight for the editor's window.
  std::optional<json::Value> cpu;
  ASSERT_TRUE(eventually([&] { return bool(cpu = mainPanel(pid, "시스템 전체 CPU 사용률 ")); }, 10s));
  const json::Value cpuTree = tree(pid, *cpu);
  const json::Value* item = viewWithTip(*cpuTree.find("view"), "ModuleItemView", "시스템 전체 CPU 사용률 ");
  ASSERT_TRUE(item);
  auto card = hoverCard(pid, *cpu, *item, "TelemetryHoverCardView");
  ASSERT_TRUE(card) << err();
  pointer(pid, "move", kOnEditor[0], kOnEditor[1]);
  EXPECT_TRUE(eventually([&] { return !shownWith(pid, "TelemetryHoverCardView"); }, 5s));
}

// appearance.json written over (not replaced by a rename), as an editor or
// `echo >` does: the bar reads it again and draws its islands dark.
TEST_F(BarPointerE2E, AppearanceWrittenOverInPlaceRedrawsTheBarDark) {
  std::ofstream(dir / "support/appearance.json") << R"({"mode":"light"})";
  pid_t pid = 0;
  auto panel = startShowing(pid, kSongTip);
  ASSERT_TRUE(panel) << err();
  const std::vector<double> w = numbers(*panel->find("frame"));
  const json::Value t = tree(pid, *panel);
  const std::vector<const json::Value*> islands = viewsOf(*t.find("view"), "IslandView");
  ASSERT_EQ(islands.size(), 2u);
  const std::vector<double> f = numbers(*islands[1]->find("frame"));
  // The island's surface at its top left, inside its rounded corner.
  const double sx = f[0] + 16, sy = f[1] + f[3] - 3;
  const std::string number = std::to_string(int64_t(panel->find("id")->as_double()));
  auto brightness = [&](const char* name) -> int {
    const fs::path png = artifacts() / name;
    fs::remove(png);
    ask(pid, R"({"cmd":"snapshot","window":)" + number + R"(,"path":")" + png.string() + R"("})");
    auto picture = pictureOf(png, w[2], w[3]);
    const uint8_t* p = picture ? picture->at(sx, sy) : nullptr;
    return p ? (int(p[0]) + int(p[1]) + int(p[2])) / 3 : -1;
  };
  const int light = brightness("bar_appearance_light.png");
  ASSERT_GT(light, 128) << "a light island";

  {
    std::ofstream over(dir / "support/appearance.json", std::ios::in | std::ios::out | std::ios::trunc);
    over << R"({"mode":"dark"})";
  }
  int dark = light;
  EXPECT_TRUE(eventually([&] { return (dark = brightness("bar_appearance_dark.png")) >= 0 && dark < 100; }, 5s))
      << "light " << light << ", now " << dark;
}

}  // namespace

}  // namespace bar_pointer_test
