// VelmoraBar's AI-usage items on the simulated desktop: a temporary HOME (no
// login or key, so no probe reaches a network) and a fake usage tool first
// on PATH with fixed figures per provider. The bar says what it shows on
// standard error, the items carry the figures, and a hover on the
// Antigravity item opens its usage card; a click on it steps its window.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bar_e2e.hpp"
#include "sim_control.hpp"

namespace bar_usage_test {

namespace {

// Run by the bar's perl as `codexbar usage --provider ID --source S --format json`.
constexpr const char* kFakeTool = R"(#!/bin/sh
case "$3" in
  codex) echo '{"provider":"codex","usage":{"primary":{"usedPercent":42,"windowMinutes":300}}}' ;;
  cursor) echo '{"provider":"cursor","usage":{"primary":{"usedPercent":12.5,"windowMinutes":10080}}}' ;;
  zai) echo '{"provider":"zai","usage":{"primary":{"usedPercent":54.7,"windowMinutes":300}}}' ;;
  antigravity) echo '{"provider":"antigravity","usage":{"primary":{"usedPercent":30,"windowMinutes":10080},"secondary":{"usedPercent":95,"windowMinutes":300}}}' ;;
  *) exit 3 ;;
esac
)";

class BarUsageE2E : public BarE2E {
 protected:
  void SetUp() override {
    BarE2E::SetUp();
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "tool");
    writeExecutable(dir / "tool/codexbar", kFakeTool);
    const char* path = std::getenv("PATH");
    extraEnv = {{"HOME", (dir / "home").string()},
                {"PATH", (dir / "tool").string() + ":" + (path ? path : "/usr/bin:/bin")}};
  }
  // The built-in display's panel (at x 0, with the notch, where the bar lays
  // its file-drop zone over the right island) once it shows a usage item,
  // and its view tree.
  bool findUsagePanel(pid_t pid, json::Value& panel, json::Value& tree) const {
    auto found = mainPanelShowing(pid, "Codex · ");
    if (!found) return false;
    panel = *found;
    tree = this->tree(pid, panel);
    return tree.find("view") && viewWithTip(*tree.find("view"), "ModuleItemView", "Codex · ");
  }
};

TEST_F(BarUsageE2E, TheItemsShowTheToolsFiguresAndTheAntigravityItemOpensItsCard) {
  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, std::chrono::seconds(15))) << err();
  const std::string chip = "USAGE_CHIP codex=42.0% cursor=12.5% zai=54.7% antigravity=95.0%\n";
  ASSERT_TRUE(eventually([&] { return err().find(chip) != std::string::npos; }, std::chrono::seconds(30))) << err();

  json::Value panel, tree;
  ASSERT_TRUE(eventually([&] { return findUsagePanel(bar.pid(), panel, tree); }, std::chrono::seconds(10)));
  const json::Value& root = *tree.find("view");
  for (const char* tip : {"Codex · 사용 한도 소진율 42% 소진", "Cursor · 주간 공유 풀 12% 소진 (glm 포함 Cursor 과금)",
                          "Z.ai · 5시간 토큰 창 54% 소진 (코딩플랜; BYOK 과금 미반영)",
                          "Antigravity · Gemini 주간 창 30% 소진 · Gemini 5시간 창 95% 소진 · 클릭으로 창 전환"})
    EXPECT_TRUE(viewWithTip(root, "ModuleItemView", tip)) << tip;
  const std::string number = std::to_string(int64_t(panel.find("id")->as_double()));
  const fs::path png = artifacts() / "bar_usage.png";
  ask(bar.pid(), R"({"cmd":"snapshot","window":)" + number + R"(,"path":")" + png.string() + R"("})");
  EXPECT_GT(pngSize(png).first, 0u);

  // The pointer onto the Antigravity item opens its card under the bar.
  const json::Value* item = viewWithTip(root, "ModuleItemView", "Antigravity · ");
  ASSERT_TRUE(item);
  auto card = hoverCard(bar.pid(), panel, *item, "AgyUsageCardView");
  ASSERT_TRUE(card) << err();
  const fs::path cardPng = artifacts() / "bar_usage_card.png";
  ask(bar.pid(), R"({"cmd":"snapshot","window":)" + std::to_string(int64_t(card->first.find("id")->as_double())) +
                     R"(,"path":")" + cardPng.string() + R"("})");
  EXPECT_GT(pngSize(cardPng).first, 0u);

  // A click on the item (in the right island, under the file-drop zone)
  // steps it to the Gemini weekly window: 30 % where it showed 95 %.
  EXPECT_TRUE(viewWithText(*item, "95%")) << json::write(*item);
  const std::vector<double> f = numbers(*item->find("frame")), w = numbers(*panel.find("frame"));
  const std::string at = R"(,"x":)" + std::to_string(w[0] + f[0] + f[2] / 2) + R"(,"y":)" +
                         std::to_string(w[1] + w[3] - (f[1] + f[3] / 2)) + "}";
  for (const char* action : {"move", "down", "up"})
    ask(bar.pid(), std::string(R"({"cmd":"mouse","action":")") + action + "\"" + at);
  EXPECT_TRUE(eventually(
      [&] {
        auto t = ask(bar.pid(), R"({"cmd":"views","window":)" + number + "}");
        const json::Value* now = t.find("view") ? viewWithTip(*t.find("view"), "ModuleItemView", "Antigravity · ") : nullptr;
        return now && viewWithText(*now, "30%");
      },
      std::chrono::seconds(5)))
      << err();

  ASSERT_TRUE(bar.send_signal(SIGTERM));
  auto status = bar.wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(status->signal, 0);
}

}  // namespace

}  // namespace bar_usage_test
