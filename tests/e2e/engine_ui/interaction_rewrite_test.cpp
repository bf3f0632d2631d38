// The engine's rewrite of active.json for an interaction request, read back
// by velmora_ui's strict reader: nothing it wrote may be lost or refused.
#include <gtest/gtest.h>

#include "../../../engine/tests/web_views_fixture.hpp"
#include "wallpaper_config/active_document.hpp"

namespace {
namespace wc = velmora_ui::wallpaper_config;
using velmora::engine::testing::readFile;
using velmora::engine::testing::WebViewsTest;

TEST_F(WebViewsTest, EnginesInteractionRewriteReadsBackInVelmoraUi) {
  const auto page = webPackage("page");
  wc::ActiveDocument doc;
  doc.active = page.string();
  doc.fpsLimit = 30;
  doc.volume = 0.25;
  doc.displayMode = "perDisplay";
  doc.displays["11111111-2222-3333-4444-555555555555"] = {page.string(), "contain", 0.5, 1.5, 24, {}};
  doc.properties["speed"] = velmora::json::Value(3);
  doc.rules.onBattery = "pause";
  doc.rules.appRules = {{"com.example.game", "Game", "frontmost", "mute"}};
  writeActive(wc::active_doc_bytes(doc));
  controller_->pollActiveJSON();
  drain();
  ASSERT_FALSE(controller_->webViews().empty());

  controller_->updateInteractionRequest(true);
  ASSERT_TRUE(controller_->isInteractive());
  const std::string text = readFile(support_ / "active.json");
  auto back = wc::parse_active_doc(text);
  ASSERT_TRUE(back) << "velmora_ui refuses: " << text;
  wc::ActiveDocument expected = doc;
  expected.interactive = true;
  EXPECT_EQ(*back, expected) << text;
}

}  // namespace
