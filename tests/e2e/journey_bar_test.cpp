// A person's jobs with VelmoraBar on a desktop of two displays: the pomodoro
// started and stopped from the notch card by the pointer, its time running
// down in the card; the bar velmora_ui runs taking the settings saved on the
// page while it runs, on both displays.
#include <algorithm>
#include <chrono>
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

TEST_F(BarJourney, SettingsSavedOnThePageReachTheRunningBarOnBothDisplays) {
  // velmora_ui in this test's folders: it starts the bar on the same desktop.
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "run");
  velmora::testing::ScopedEnv desk("VELMORA_SIM_DESKTOP", (dir / "desk.json").c_str());
  velmora::testing::ScopedEnv controls("VELMORA_SIM_CONTROL", (dir / "control").c_str());
  velmora::testing::ScopedEnv temp("TMPDIR", (dir / "tmp").c_str());
  velmora::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").c_str());
  auto ui = spawn_velmora_ui(dir.path());
  ASSERT_TRUE(ui) << ui.error();
  children.push_back(std::move(*ui));
  auto address = read_address(children.back().stdout_fd());
  ASSERT_TRUE(address) << address.error();
  auto page = [&](const std::string& command, const std::string& body) {
    const Response r = http(address->port, "POST", "/ipc/" + command, address->auth(), body);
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
