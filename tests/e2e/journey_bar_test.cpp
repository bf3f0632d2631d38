// A person's jobs with VelmoraBar on a desktop of two displays: the pomodoro
// started and stopped from the notch card by the pointer, its time running
// down in the card; a screenshot taken from its camera; the readings' hover
// cards opened and closed by the pointer; the volume card's slider dragged by
// the pointer; the bar velmora_ui runs taking the settings saved on the page
// while it runs, on both displays.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bar_e2e.hpp"
#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace journey_bar_test {

using namespace std::chrono_literals;

namespace {

class BarJourney : public BarE2E {
 protected:
  // The text of the notch card's pomodoro item (the one with the timer
  // symbol); empty without the card.
  std::string pomodoro(pid_t pid, const json::Value& card) const {
    const json::Value t = tree(pid, card);
    if (!t.find("view")) return "";
    for (const json::Value* item : viewsOf(*t.find("view"), "ModuleItemView"))
      if (hasSymbol(*item, "timer")) return shownText(*item);
    return "";
  }
  // The bar's panels (its windows holding islands), by display from left to right.
  std::vector<json::Value> panels(pid_t pid) const {
    std::vector<json::Value> out;
    for (const auto& win : windows(pid))
      if (auto t = tree(pid, win); win.find("onScreen")->as_bool() && t.find("view") &&
                                   findView(*t.find("view"), "IslandView"))
        out.push_back(win);
    std::sort(out.begin(), out.end(), [](const json::Value& a, const json::Value& b) {
      return numbers(*a.find("frame"))[0] < numbers(*b.find("frame"))[0];
    });
    return out;
  }
  // Whether `panel` shows the clock: an item whose tooltip is the date ("M월 d일(EEE) …").
  bool showsClock(pid_t pid, const json::Value& panel) const {
    const json::Value t = tree(pid, panel);
    std::vector<std::string> tips;
    if (t.find("view")) toolTipsOf(*t.find("view"), tips);
    for (const std::string& tip : tips)
      if (tip.find("월 ") != std::string::npos && tip.find("일(") != std::string::npos) return true;
    return false;
  }
};

// Minutes and seconds as the card shows a running pomodoro ("mm:ss"), from
// 25:00 down to 20:00.
bool isCountdown(const std::string& text) {
  if (text.size() != 5 || text[2] != ':') return false;
  for (size_t i : {0, 1, 3, 4})
    if (text[i] < '0' || text[i] > '9') return false;
  return text >= "20:00" && text <= "25:00" && text[3] <= '5';
}

TEST_F(BarJourney, ThePomodoroRunsFromTheNotchCardAndStopsOnASecondClick) {
  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 15s)) << err();
  const auto card = openNotchCard(bar.pid());
  ASSERT_TRUE(card) << err();
  ASSERT_EQ(pomodoro(bar.pid(), *card), "뽀모도로");
  const json::Value t = tree(bar.pid(), *card);
  const json::Value* item = viewWithText(*t.find("view"), "뽀모도로");
  ASSERT_TRUE(item) << json::write(t);
  const auto at = centreOf(*card, *item);

  click(bar.pid(), at);
  std::string first;
  ASSERT_TRUE(eventually([&] { return isCountdown(first = pomodoro(bar.pid(), *card)); }, 5s)) << first;
  // The time runs down while the card stays open.
  std::string later;
  EXPECT_TRUE(eventually([&] { return isCountdown(later = pomodoro(bar.pid(), *card)) && later < first; }, 5s))
      << first << " then " << later;
  EXPECT_TRUE(shownWith(bar.pid(), "NotchHoverCardView")) << "the click closed the card";
  const fs::path png = artifacts() / "bar_pomodoro_card.png";
  fs::remove(png);
  ask(bar.pid(), R"({"cmd":"snapshot","window":)" + std::to_string(int64_t(card->find("id")->as_double())) +
                     R"(,"path":")" + png.string() + R"(","scale":2})");
  EXPECT_GT(pngSize(png).first, 0u) << png;

  click(bar.pid(), at);
  std::string stopped;
  EXPECT_TRUE(eventually([&] { return (stopped = pomodoro(bar.pid(), *card)) == "뽀모도로"; }, 5s)) << stopped;
}

// The camera in the notch card's utilities row runs the system's capture
// tool, interactive, into a fresh file in the Downloads folder.
TEST_F(BarJourney, TheNotchCardsCameraTakesAScreenshotIntoDownloads) {
  const fs::path home = dir / "home", downloads = home / "Downloads";
  fs::create_directories(downloads);
  extraEnv = {{"HOME", home.string()}};
  // The capture tool's stand-in writes the picture where it is told.
  writeExecutable(dir / "bin/screencapture", "#!/bin/sh\necho \"$@\" >> '" + (dir / "capture.log").string() +
                                                 "'\nfor last; do :; done\nprintf png > \"$last\"\n");
  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 15s)) << err();
  const auto card = openNotchCard(bar.pid());
  ASSERT_TRUE(card) << err();
  const json::Value t = tree(bar.pid(), *card);
  const json::Value* camera = nullptr;
  for (const json::Value* item : viewsOf(*t.find("view"), "ModuleItemView"))
    if (hasSymbol(*item, "camera")) camera = item;
  ASSERT_TRUE(camera) << json::write(t);

  click(bar.pid(), centreOf(*card, *camera));
  std::vector<fs::path> taken;
  EXPECT_TRUE(eventually(
      [&] {
        taken.clear();
        for (const auto& e : fs::directory_iterator(downloads)) taken.push_back(e.path());
        return taken.size() == 1 && read_file(taken[0]) == "png";
      },
      10s))
      << "no picture in " << downloads << "; the tool was called with: " << read_file(dir / "capture.log") << err();
  ASSERT_EQ(taken.size(), 1u);
  const std::string name = taken[0].filename().string();
  EXPECT_TRUE(name.starts_with("capture-") && name.ends_with(".png")) << name;
  EXPECT_EQ(read_file(dir / "capture.log"), "-i -x " + taken[0].string() + "\n");
}

// The readings' items on the main display open their hover cards with what
// they read, and the pointer leaving each closes its card.
TEST_F(BarJourney, EachReadingsItemOpensItsCardWithItsDataAndThePointerLeavingClosesIt) {
  struct Case {
    const char* item;  // its tooltip's beginning, or empty: the first of its class
    const char *itemClass, *card;
    const char *title, *reads;  // the card's title, and what its description holds after it
  };
  const Case cases[] = {
      {"시스템 전체 CPU 사용률", "ModuleItemView", "TelemetryHoverCardView", "CPU", "% 사용자 "},
      {"시스템 전체 RAM 사용량", "ModuleItemView", "TelemetryHoverCardView", "메모리", "% 사용량 "},
      {"", "SparklineView", "NetworkHoverCardView", "네트워크", "B/s 송신 "},
  };
  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 15s)) << err();
  std::optional<json::Value> panel;
  ASSERT_TRUE(eventually([&] { return bool(panel = mainPanelShowing(bar.pid(), cases[0].item)); }, 10s)) << err();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    const json::Value t = tree(bar.pid(), *panel);
    const json::Value* item = *c.item ? viewWithTip(*t.find("view"), c.itemClass, c.item) : findView(*t.find("view"), c.itemClass);
    ASSERT_TRUE(item) << json::write(t);
    auto card = hoverCard(bar.pid(), *panel, *item, c.card);
    ASSERT_TRUE(card) << err();
    const json::Value cardTree = tree(bar.pid(), card->first);
    EXPECT_TRUE(viewWithText(*cardTree.find("view"), c.title)) << json::write(cardTree);
    const json::Value* described = viewWith(*cardTree.find("view"), "accessibilityLabel", std::string(c.title) + " ");
    ASSERT_TRUE(described) << json::write(cardTree);
    EXPECT_NE(described->find("accessibilityLabel")->as_string().find(c.reads), std::string::npos)
        << described->find("accessibilityLabel")->as_string();
    pointer(bar.pid(), "move", 400, 500);
    EXPECT_TRUE(eventually([&] { return !shownWith(bar.pid(), c.card); }, 5s)) << "the card stays after the pointer left";
  }
}

// The volume item opens its card with the output's name and level; the
// slider's knob dragged to the end turns the output all the way up, the item
// and the card follow, and the pointer leaving closes the card.
TEST_F(BarJourney, TheVolumeCardsSliderDraggedByThePointerSetsTheOutputsVolume) {
  const std::string half = "Built-in Output \u00B7 50%", full = "Built-in Output \u00B7 100%";
  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 15s)) << err();
  std::optional<json::Value> panel;
  ASSERT_TRUE(eventually([&] { return bool(panel = mainPanelShowing(bar.pid(), half)); }, 10s)) << err();
  const json::Value t = tree(bar.pid(), *panel);
  const json::Value* item = viewWithTip(*t.find("view"), "ModuleItemView", half);
  ASSERT_TRUE(item) << json::write(t);
  auto card = hoverCard(bar.pid(), *panel, *item, "VolumeHoverCardView");
  ASSERT_TRUE(card) << err();
  const json::Value cardTree = tree(bar.pid(), card->first);
  for (const char* shown : {"볼륨", "50%", "Built-in Output"})
    EXPECT_TRUE(viewWithText(*cardTree.find("view"), shown)) << shown << " in " << json::write(cardTree);
  const json::Value* slider = findView(*cardTree.find("view"), "DragEndSlider");
  ASSERT_TRUE(slider) << json::write(cardTree);

  // The knob sits in the middle at half volume: pressed there, dragged past
  // the track's right end and let go.
  const auto [x, y] = centreOf(card->first, *slider);
  const double right = x + numbers(*slider->find("frame"))[2];
  pointer(bar.pid(), "move", x, y);
  pointer(bar.pid(), "down", x, y);
  for (double at : {x + 20, x + 60, right})
    pointer(bar.pid(), "move", at, y);
  pointer(bar.pid(), "up", right, y);
  std::string written;
  EXPECT_TRUE(eventually(
      [&] {
        const json::Value audio = ask(bar.pid(), R"({"cmd":"audio"})");
        const json::Value* writes = audio.find("writes");
        if (!writes || writes->as_array().empty()) return false;
        const json::Value& last = writes->as_array().back();
        written = json::write(last);
        return last.find("value") && last.find("value")->as_double() == 1.0;
      },
      5s))
      << "the last write: " << written;
  EXPECT_TRUE(eventually([&] { return bool(mainPanelShowing(bar.pid(), full)); }, 5s)) << "the item stays at 50%";
  EXPECT_TRUE(eventually(
      [&] {
        const auto shown = shownWindowWith(bar.pid(), "VolumeHoverCardView");
        if (!shown) return false;
        const json::Value now = tree(bar.pid(), *shown);
        return bool(viewWithText(*now.find("view"), "100%"));
      },
      5s))
      << "the card does not show the new level";
  const fs::path png = artifacts() / "bar_volume_card.png";
  fs::remove(png);
  ask(bar.pid(), R"({"cmd":"snapshot","window":)" + std::to_string(int64_t(card->first.find("id")->as_double())) +
                     R"(,"path":")" + png.string() + R"(","scale":2})");
  EXPECT_GT(pngSize(png).first, 0u) << png;

  pointer(bar.pid(), "move", 400, 500);
  EXPECT_TRUE(eventually([&] { return !shownWith(bar.pid(), "VolumeHoverCardView"); }, 5s))
      << "the card stays after the pointer left";
}

TEST_F(BarJourney, SettingsSavedOnThePageReachTheRunningBarOnBothDisplays) {
  // velmora_ui in this test's folders: it starts the bar on the same desktop.
  velmora::Child* ui = startVelmoraUi();
  ASSERT_TRUE(ui);
  auto address = read_address(ui->stdout_fd());
  ASSERT_TRUE(address) << address.error();
  auto page = [&](const std::string& command, const std::string& body) {
    const Response r = address->call(command, body);
    EXPECT_EQ(r.status, 200) << command << ": " << r.body;
    auto v = json::parse(r.body);
    return v ? *v : json::Value();
  };

  pid_t bar = 0;
  std::vector<json::Value> before;
  ASSERT_TRUE(eventually(
      [&] {
        bar = control_socket_pid(dir / "control", "VelmoraBar");
        return bar != 0 && (before = panels(bar)).size() == 2 && showsClock(bar, before[0]);
      },
      30s))
      << "no bar with a clock on each display";

  json::Value settings = page("read_bar_settings", "{}");
  ASSERT_TRUE(settings.is_object()) << json::write(settings);
  settings.as_object().set("showClock", false);
  settings.as_object().set("topOffset", 20);
  page("set_bar_settings", json::write(json::Object{{"settings", settings}}));

  std::vector<json::Value> after;
  EXPECT_TRUE(eventually(
      [&] {
        after = panels(bar);
        if (after.size() != 2) return false;
        for (size_t i = 0; i < 2; ++i) {
          const std::vector<double> was = numbers(*before[i].find("frame")), now = numbers(*after[i].find("frame"));
          if (showsClock(bar, after[i]) || now[0] != was[0] || now[1] != was[1] + 20) return false;
        }
        return true;
      },
      10s))
      << "before " << json::write(json::Array(before.begin(), before.end())) << ", after "
      << json::write(json::Array(after.begin(), after.end()));
  EXPECT_EQ(control_socket_pid(dir / "control", "VelmoraBar"), bar) << "the bar was started again";
  const fs::path png = artifacts() / "bar_settings_from_the_page.png";
  fs::remove(png);
  ask(bar, R"({"cmd":"snapshot","window":)" + std::to_string(int64_t(after[0].find("id")->as_double())) +
               R"(,"path":")" + png.string() + R"("})");
  EXPECT_GT(pngSize(png).first, 0u) << png;
}

}  // namespace

}  // namespace journey_bar_test
