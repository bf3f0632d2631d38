// The notch card of a bar that runs on its own, on the built-in display
// with a notch: opened by the pointer in the notch strip, its wallpaper
// item pausing the engine through active.json, Escape closing it, a file
// drag onto the notch opening it and landing in the stack's manifest, and
// a stale manifest entry pruned at start.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bar_e2e.hpp"
#include "sim_control.hpp"
#include "velmora/json.hpp"

namespace bar_notch_card_test {

namespace {

using namespace std::chrono_literals;

class BarNotchCardE2E : public BarE2E {
 protected:
  // The card's window: the one whose tree holds the card view, shown.
  std::optional<json::Value> cardWindow(pid_t pid) const { return shownWindowWith(pid, "NotchHoverCardView"); }
};

TEST_F(BarNotchCardE2E, TheNotchCardOpensPausesTheEngineClosesOnEscapeAndTakesADroppedFile) {
  // A wallpaper is active, so the card's engine item can act.
  std::ofstream(dir / "support/active.json") << R"({"active":"pkg-one","paused":false,"volume":0.5})";
  // The stack remembers a file that is still there and one that is gone.
  const fs::path kept = dir / "kept.txt", gone = dir / "gone.txt", dropped = dir / "dropped file.txt";
  std::ofstream(kept) << "k";
  std::ofstream(dropped) << "d";
  fs::create_directories(dir / "tmp/velmora-stack");
  std::ofstream(dir / "tmp/velmora-stack/manifest.json")
      << R"([{"addedAtMs":2,"path":")" + gone.string() + R"("},{"addedAtMs":1,"path":")" + kept.string() + R"("}])";

  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 15s)) << err();
  EXPECT_NE(err().find("INFO FILE_STACK_PRUNE 1건 소실 경로 제거: " + gone.string() + "\n"), std::string::npos) << err();
  EXPECT_EQ(read_file(dir / "tmp/velmora-stack/manifest.json").find("gone.txt"), std::string::npos);

  // Into the notch strip (the built-in display's notch spans x 656 to 856).
  pointer(bar.pid(), "move", 300, 500);
  pointer(bar.pid(), "move", 756, 19);
  ASSERT_TRUE(eventually([&] { return err().find("INFO HOVER_CARD_OPEN reason=hover frame=(") != std::string::npos; }, 5s))
      << err();
  std::optional<json::Value> card;
  ASSERT_TRUE(eventually([&] { return bool(card = cardWindow(bar.pid())); }, 5s));
  const std::vector<double> w = numbers(*card->find("frame"));
  EXPECT_GE(w[2], 240);
  EXPECT_LE(w[2], 360);
  EXPECT_NEAR(w[0] + w[2] / 2, 756, 1) << "centred under the notch";
  const std::string openLine = err().substr(err().find("INFO HOVER_CARD_OPEN"));
  EXPECT_NE(openLine.find(" notch=656..856\n"), std::string::npos) << openLine;

  const fs::path png = artifacts() / "bar_notch_card.png";
  fs::remove(png);
  ask(bar.pid(), R"({"cmd":"snapshot","window":)" + std::to_string(int64_t(card->find("id")->as_double())) +
                     R"(,"path":")" + png.string() + R"("})");
  EXPECT_GT(pngSize(png).first, 0u) << png;

  // A press dragged across the wallpaper item does nothing; a click on it
  // pauses the engine (had the drag toggled, the click would resume it).
  json::Value cardTree = tree(bar.pid(), *card);
  const json::Value* pause = viewWithText(*cardTree.find("view"), "배경화면 일시정지");
  ASSERT_TRUE(pause) << json::write(cardTree);
  const auto [x, y] = centreOf(*card, *pause);
  for (const char* action : {"move", "down"}) pointer(bar.pid(), action, x, y);
  pointer(bar.pid(), "move", x + 10, y);
  pointer(bar.pid(), "up", x + 10, y);
  for (const char* action : {"move", "down", "up"}) pointer(bar.pid(), action, x, y);
  ASSERT_TRUE(eventually([&] { return read_file(dir / "support/active.json").find("\"paused\": true") != std::string::npos; },
                         5s))
      << read_file(dir / "support/active.json");
  EXPECT_EQ(read_file(dir / "support/active.json"), "{\n  \"active\": \"pkg-one\",\n  \"paused\": true,\n  \"volume\": 0.5\n}");
  EXPECT_EQ(err().find("INFO HOVER_CARD_CLOSE"), std::string::npos) << "the click kept the card open";

  // Escape closes it, the pointer back in the notch strip.
  pointer(bar.pid(), "move", 756, 19);
  ask(bar.pid(), R"({"cmd":"key","keyCode":53,"down":true})");
  ask(bar.pid(), R"({"cmd":"key","keyCode":53,"down":false})");
  ASSERT_TRUE(eventually([&] { return err().find("INFO HOVER_CARD_CLOSE reason=esc\n") != std::string::npos; }, 5s))
      << err();
  ASSERT_TRUE(eventually([&] { return !cardWindow(bar.pid()); }, 5s));

  // A file dragged onto the notch opens the card; dropped, it is stacked.
  // The pointer stays on the notch (the bar takes pointer events only over
  // its items and the notch, and a drag does not move the pointer here).
  ask(bar.pid(), R"({"cmd":"drag","paths":[")" + dropped.string() + R"("],"points":[[740,19],[756,19]],"drop":true})");
  ASSERT_TRUE(eventually(
      [&] { return err().find("INFO HOVER_CARD_OPEN reason=filestack-drag frame=(") != std::string::npos; }, 5s))
      << err();
  ASSERT_TRUE(eventually(
      [&] { return read_file(dir / "tmp/velmora-stack/manifest.json").find("dropped file.txt") != std::string::npos; }, 5s));
  std::string escaped = dropped.string();
  for (size_t at = escaped.find('/'); at != std::string::npos; at = escaped.find('/', at + 2)) escaped.insert(at, "\\");
  const std::string manifest = read_file(dir / "tmp/velmora-stack/manifest.json");
  EXPECT_TRUE(manifest.starts_with(R"([{"addedAtMs":)")) << manifest;
  EXPECT_NE(manifest.find(R"(,"path":")" + escaped + R"("},{"addedAtMs":1,"path":")"), std::string::npos) << manifest;
  EXPECT_EQ(count("INFO HOVER_CARD_OPEN"), 2u) << err();
}

}  // namespace

}  // namespace bar_notch_card_test
