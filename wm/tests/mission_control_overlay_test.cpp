// The mission-control overlay on the simulated window server: its window,
// the pixels of both views where the geometry puts things (snapshots kept in
// build/test-artifacts), previews reaching the window layers, fades and
// hiding, and the remote layer context when the window server offers one.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "mission_control_support.hpp"
#include "platform/ui/render.hpp"
#include "platform/ui/screen_capture.hpp"
#include "ui/mission_control/overlay.hpp"
#include "velmora/test_paths.hpp"

namespace quarn_wm::mission_control_overlay_test {

namespace mc = ui::mission_control;
namespace os = velmora::ui::overlay_server;
namespace sc = velmora::ui::screen_capture;
using mc::MissionControlMode;
using mc::MissionControlOverlay;
using Pixel = velmora::ui::RenderedImage::Pixel;
using testing::mc_window;
using testing::mc_workspace;

std::vector<quarn_protocol::WorkspaceData> protocol(std::vector<actor::reactor::RuntimeWorkspaceData> list) {
  std::vector<quarn_protocol::WorkspaceData> out;
  for (const auto& w : list) out.push_back(actor::reactor::to_protocol(w));
  return out;
}

// Three non-empty workspaces, the second active; one window has no window-server id.
std::vector<quarn_protocol::WorkspaceData> three_workspaces() {
  return protocol({mc_workspace("ws0", "web", {mc_window(1, {0, 0, 700, 450}, 601), mc_window(2, {720, 0, 700, 450}, 602)}),
                   mc_workspace("ws1", "mail", {mc_window(3, {0, 0, 1400, 860}, 603)}, true),
                   mc_workspace("ws2", "code", {mc_window(4, {0, 0, 1400, 860}, std::nullopt)})});
}

std::vector<quarn_protocol::WindowData> five_windows(std::size_t focused) {
  std::vector<quarn_protocol::WindowData> out;
  for (uint32_t i = 0; i < 5; ++i)
    out.push_back(actor::reactor::to_protocol(mc_window(10 + i, {0, 0, 400, 300}, 601 + i, i == focused)));
  return out;
}

bool near(Pixel a, Pixel b, int tolerance = 3) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
         std::abs(a.a - b.a) <= tolerance;
}
std::string text(Pixel p) { return fmt::format("({}, {}, {}, {})", p.r, p.g, p.b, p.a); }

velmora::ui::RenderedImage snapshot(uint32_t window, const std::string& name) {
  auto image = velmora::ui::renderWindowNumber(window, 1);
  EXPECT_TRUE(image) << (image ? "" : image.error());
  if (!image) return {};
  std::filesystem::path dir = std::filesystem::path(VELMORA_BUNDLE_DIR).parent_path() / "test-artifacts";
  std::filesystem::create_directories(dir);
  (void)velmora::ui::writePng(*image, (dir / name).string());
  return *image;
}

Pixel at(const velmora::ui::RenderedImage& image, double x, double y) {
  return image.pixel(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

class MissionControlOverlayTest : public testing::MissionControlTest {
 protected:
  std::shared_ptr<MissionControlOverlay> make(const config::Config& config = testing::mc_config(true)) {
    auto [itx, irx] = velmora::channel<actor::input::Request>();
    input_rx.emplace(std::move(irx));
    auto overlay = MissionControlOverlay::create(config, {0, 0, 1280, 800}, [this] { ready.fetch_add(1); }, itx, 1.0);
    overlay->set_action_handler([this](mc::MissionControlAction a) { actions.push_back(a); });
    return overlay;
  }
  // Waits for `frames` finished captures, then applies them as the actor would.
  void apply_previews(MissionControlOverlay& overlay, std::size_t frames) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (overlay.previews().snapshot().frames.size() < frames && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(overlay.previews().snapshot().frames.size(), frames);
    overlay.refresh_previews();
  }
  float alpha(const MissionControlOverlay& o) const { return desk().window(o.window_id())->spec.alpha; }
  bool ordered_in(const MissionControlOverlay& o) const { return desk().window(o.window_id())->spec.orderedIn; }

  std::atomic<int> ready{0};
  std::vector<mc::MissionControlAction> actions;
  std::optional<velmora::Receiver<actor::input::Request>> input_rx;
};

TEST_F(MissionControlOverlayTest, ItsWindowCoversTheDisplayAtLevel101WithABlur) {
  auto overlay = make();
  const auto w = desk().window(overlay->window_id());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->spec.frame, (velmora::platform::Rect{0, 0, 1440, 900}));
  EXPECT_EQ(w->spec.level, mc::kOverlayWindowLevel);
  EXPECT_FALSE(w->spec.orderedIn);
  EXPECT_EQ(os::extras(overlay->window_id())->backgroundBlurRadius, mc::kOverlayBlurRadius);
  EXPECT_FALSE(overlay->has_remote_context()) << "the window server offers no layer-context binding by default";
  std::vector<std::string> names;
  for (const auto& c : os::calls())
    if (c.args.find(fmt::format("wid={}", overlay->window_id())) != std::string::npos) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"SLSSetWindowAlpha", "SLSSetWindowLevel", "SLSSetWindowSubLevel",
                                             "SLSSetWindowBackgroundBlurRadius"}));
}

TEST_F(MissionControlOverlayTest, AllViewDrawsTilesLabelsAndMiniatures) {
  auto overlay = make();
  overlay->update(MissionControlMode{MissionControlMode::All{three_workspaces()}});
  EXPECT_TRUE(ordered_in(*overlay));
  apply_previews(*overlay, 3);
  const auto image = snapshot(overlay->window_id(), "mission_control_all.png");
  ASSERT_GT(image.width, 0);

  const mc::Rect content = mc::content_rect(1440, 900);
  const auto tiles = mc::tile_grid(content, 3);
  // Tiles 0 and 1 in the first column, 2 at the top of the second.
  EXPECT_EQ(tiles[0].x, tiles[1].x);
  EXPECT_LT(tiles[0].y, tiles[1].y);
  EXPECT_EQ(tiles[2].y, tiles[0].y);
  // The backdrop: black at 25 %.
  EXPECT_TRUE(near(at(image, 20, 20), {0, 0, 0, 64})) << text(at(image, 20, 20));
  // The active tile (1) has the 3-point selection border, the others a faint one.
  const Pixel selected = at(image, tiles[1].x + 1.5, tiles[1].y + tiles[1].height / 2);
  EXPECT_GT(selected.b, 200) << text(selected);
  EXPECT_GT(selected.a, 200) << text(selected);
  const Pixel unselected = at(image, tiles[0].x + 0.5, tiles[0].y + tiles[0].height / 2);
  EXPECT_LT(unselected.b, 120) << text(unselected);
  EXPECT_LT(unselected.a, 120) << text(unselected);
  // A 6-point corner: the very corner pixel lies outside the tile.
  EXPECT_TRUE(near(at(image, tiles[2].x + 0.5, tiles[2].y + 0.5), {0, 0, 0, 64})) << text(at(image, tiles[2].x, tiles[2].y));
  // Labels 6 points in from each tile's top-left.
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& label = overlay->state().labels.at(fmt::format("ws{}", k));
    EXPECT_EQ(label->frame().x, tiles[k].x + 6);
    EXPECT_EQ(label->frame().y, tiles[k].y + 6);
    EXPECT_EQ(label->string(), std::vector<std::string>({"web", "mail", "code"})[k]);
  }
  // Miniatures show the capture service's colour; the window without a
  // window-server id only its border.
  const auto ws = three_workspaces();
  for (std::size_t k = 0; k < 2; ++k) {
    const auto minis = *mc::layout_windows(ws[k].windows, tiles[k], mc::LayoutMode::Miniature);
    const mc::Rect& m = minis.back();
    const Pixel p = at(image, m.x + m.width * 0.75, m.y + m.height * 0.75);
    const sc::Rgb want = sc::captureColor(*ws[k].windows.back().window_server_id);
    EXPECT_TRUE(near(p, {want.r, want.g, want.b, 255}, 4)) << k << ": " << text(p);
  }
  const mc::Rect bare = mc::layout_windows(ws[2].windows, tiles[2], mc::LayoutMode::Miniature)->front();
  const Pixel inside = at(image, bare.x + bare.width / 2, bare.y + bare.height / 2);
  EXPECT_LT(inside.a, 90) << text(inside);
  EXPECT_FALSE(overlay->state().window_layers.at({812, 4})->contents());
}

TEST_F(MissionControlOverlayTest, CurrentViewSpreadsFiveWindowsAndHighlightsTheFocusedOne) {
  auto overlay = make();
  overlay->update(MissionControlMode{MissionControlMode::Current{five_windows(3)}});
  apply_previews(*overlay, 5);
  const auto image = snapshot(overlay->window_id(), "mission_control_current.png");
  ASSERT_GT(image.width, 0);
  const auto spread = *mc::layout_windows(five_windows(3), mc::content_rect(1440, 900), mc::LayoutMode::Spread);
  // Three in the first row, two centred in the second.
  EXPECT_EQ(spread[0].y, spread[2].y);
  EXPECT_GT(spread[3].y, spread[0].y);
  EXPECT_NEAR((spread[3].x + spread[4].x + spread[4].width) / 2, (spread[0].x + spread[2].x + spread[2].width) / 2,
              1e-9);
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& layer = overlay->state().window_layers.at({812, static_cast<uint32_t>(10 + i)});
    EXPECT_EQ(layer->frame(), velmora::ui::Rect(spread[i].x, spread[i].y, spread[i].width, spread[i].height));
    EXPECT_EQ(layer->borderWidth(), i == 3 ? 3 : 0.4);
    EXPECT_EQ(layer->zPosition(), i == 3 ? 1 : 0);
  }
  const Pixel border = at(image, spread[3].x + 1.5, spread[3].y + spread[3].height / 2);
  EXPECT_TRUE(near(border, {51, 115, 255, 255}, 40)) << text(border);
  const sc::Rgb want = sc::captureColor(601);
  const Pixel inside = at(image, spread[0].x + spread[0].width * 0.75, spread[0].y + spread[0].height * 0.75);
  EXPECT_TRUE(near(inside, {want.r, want.g, want.b, 255}, 4)) << text(inside);
}

TEST_F(MissionControlOverlayTest, HidingTearsDownAndOrdersOut) {
  auto overlay = make();
  overlay->update(MissionControlMode{MissionControlMode::All{three_workspaces()}});
  overlay->hide();
  EXPECT_FALSE(ordered_in(*overlay));
  EXPECT_FLOAT_EQ(alpha(*overlay), 1.0f);
  EXPECT_FALSE(overlay->visible());
  EXPECT_TRUE(overlay->state().window_layers.empty());
  EXPECT_TRUE(overlay->state().tile_layers.empty());
  EXPECT_TRUE(overlay->root()->sublayers().empty());
  // A workspace that lost its windows loses its tile on the next showing.
  auto list = three_workspaces();
  overlay->update(MissionControlMode{MissionControlMode::All{list}});
  list[2].windows.clear();
  overlay->update(MissionControlMode{MissionControlMode::All{list}});
  EXPECT_FALSE(overlay->state().tile_layers.contains("ws2"));
  EXPECT_FALSE(overlay->state().labels.contains("ws2"));
  EXPECT_FALSE(overlay->state().window_layers.contains({812, 4}));
}

TEST_F(MissionControlOverlayTest, AWindowInBothViewsKeepsItsLayerAndPreview) {
  auto overlay = make();
  overlay->update(MissionControlMode{MissionControlMode::All{three_workspaces()}});
  apply_previews(*overlay, 3);
  const auto layer = overlay->state().window_layers.at({812, 3});
  ASSERT_TRUE(layer->contents());
  sc::setHeld(true);
  overlay->update(MissionControlMode{MissionControlMode::Current{three_workspaces()[1].windows}});
  EXPECT_EQ(overlay->state().window_layers.at({812, 3}), layer);
  EXPECT_TRUE(layer->contents());
  EXPECT_EQ(overlay->state().window_layers.size(), 1u);
}

TEST_F(MissionControlOverlayTest, FadesAnimateTheRootAndSetTheAlphaOnTheNextTurn) {
  auto overlay = make(testing::mc_config(true, true, 180));
  velmora::ui::TransactionLog::clear();
  overlay->update(MissionControlMode{MissionControlMode::Current{five_windows(0)}});
  EXPECT_FLOAT_EQ(alpha(*overlay), 0.0f);
  auto fades = velmora::ui::TransactionLog::changesOf("mission-control.root", "opacity");
  ASSERT_FALSE(fades.empty());
  EXPECT_EQ(std::get<double>(fades.back().from), 0.0);
  EXPECT_EQ(std::get<double>(fades.back().to), 1.0);
  EXPECT_EQ(fades.back().implicitDuration, 0.18);
  testing::turn_main_queue();
  EXPECT_FLOAT_EQ(alpha(*overlay), 1.0f);
  EXPECT_FALSE(overlay->pending_fade());

  // A refresh while shown fades nothing.
  velmora::ui::TransactionLog::clear();
  overlay->update(MissionControlMode{MissionControlMode::Current{five_windows(1)}});
  EXPECT_TRUE(velmora::ui::TransactionLog::changesOf("mission-control.root", "opacity").empty());
  EXPECT_FLOAT_EQ(alpha(*overlay), 1.0f);

  // The hide animates 1 → 0; its completion tears down on the next turn.
  overlay->hide();
  EXPECT_TRUE(overlay->hiding());
  EXPECT_TRUE(ordered_in(*overlay));
  fades = velmora::ui::TransactionLog::changesOf("mission-control.root", "opacity");
  ASSERT_FALSE(fades.empty());
  EXPECT_EQ(std::get<double>(fades.back().to), 0.0);
  testing::turn_main_queue();
  EXPECT_FALSE(ordered_in(*overlay));
  EXPECT_FALSE(overlay->hiding());
  EXPECT_TRUE(overlay->state().window_layers.empty());

  // A show during a fading hide supersedes its completion.
  overlay->update(MissionControlMode{MissionControlMode::Current{five_windows(1)}});
  testing::turn_main_queue();
  overlay->hide();
  overlay->update(MissionControlMode{MissionControlMode::Current{five_windows(1)}});
  testing::turn_main_queue();
  EXPECT_TRUE(ordered_in(*overlay));
  EXPECT_TRUE(overlay->visible());
  EXPECT_FALSE(overlay->state().window_layers.empty());
}

TEST_F(MissionControlOverlayTest, FadesOfZeroNegativeOrNaNAnimateNothing) {
  for (double ms : {0.0, -5.0, std::nan("")}) {
    SCOPED_TRACE(ms);
    auto overlay = make(testing::mc_config(true, true, ms));
    velmora::ui::TransactionLog::clear();
    overlay->update(MissionControlMode{MissionControlMode::Current{five_windows(0)}});
    EXPECT_FLOAT_EQ(alpha(*overlay), 1.0f);
    overlay->hide();
    EXPECT_FALSE(ordered_in(*overlay));
    for (const auto& c : velmora::ui::TransactionLog::changesOf("mission-control.root", "opacity"))
      EXPECT_FALSE(c.implicitDuration);
    EXPECT_FALSE(overlay->pending_fade());
  }
}

TEST_F(MissionControlOverlayTest, ARemoteLayerContextShowsTheTreeWithoutDrawingIntoTheWindow) {
  os::setLayerContextAvailable(true);
  auto overlay = make();
  ASSERT_TRUE(overlay->has_remote_context());
  overlay->update(MissionControlMode{MissionControlMode::All{three_workspaces()}});
  EXPECT_EQ(desk().overlayWindow(overlay->window_id())->contextFlushes, 0);
  const auto image = snapshot(overlay->window_id(), "mission_control_all_remote.png");
  ASSERT_GT(image.width, 0);
  const auto tiles = mc::tile_grid(mc::content_rect(1440, 900), 3);
  const Pixel selected = at(image, tiles[1].x + 1.5, tiles[1].y + tiles[1].height / 2);
  EXPECT_GT(selected.b, 200) << text(selected);
  EXPECT_TRUE(near(at(image, 20, 20), {0, 0, 0, 64})) << text(at(image, 20, 20));
}

TEST_F(MissionControlOverlayTest, ActionsReachTheHandlerOnALaterTurn) {
  auto overlay = make();
  overlay->update(MissionControlMode{MissionControlMode::Current{five_windows(2)}});
  overlay->activate_selection();
  EXPECT_TRUE(actions.empty()) << "never inside the overlay's own call";
  testing::turn_main_queue();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0], (mc::MissionControlAction{mc::MissionControlAction::FocusWindow{{812, 12}, 603}}));
}

}  // namespace quarn_wm::mission_control_overlay_test
