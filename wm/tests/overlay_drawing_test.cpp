// The window manager's overlay windows on the simulated window server: the
// snapshot path (layers drawn into a window's backing store), the stack-line
// indicators' pictures and failures, and the drag preview's live surface,
// moves and fades. Pictures are checked by sampled pixels and left in
// build/test-artifacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "platform/ui/overlay_server.hpp"
#include "platform/ui/render.hpp"
#include "sim_fixture.hpp"
#include "ui/common/render_layer.hpp"
#include "ui/drag_preview/drag_preview.hpp"
#include "ui/stack_line/group_indicator.hpp"
#include "velmora/test_paths.hpp"

namespace quarn_wm::overlay_drawing_test {

using Pixel = velmora::ui::RenderedImage::Pixel;
using ui::stack_line::CGRect;
using ui::stack_line::CgsError;
using ui::stack_line::GroupIndicatorConfig;
using ui::stack_line::GroupIndicatorWindow;
using ui::stack_line::IndicatorGroup;
using Variant = CgsError::Variant;

IndicatorGroup three(std::size_t selected, bool vertical = false) {
  return {{{812, 1}, {812, 2}, {812, 3}}, 3, selected, vertical};
}

bool near(Pixel a, Pixel b, int tolerance = 3) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
         std::abs(a.a - b.a) <= tolerance;
}

std::string text(Pixel p) { return fmt::format("({}, {}, {}, {})", p.r, p.g, p.b, p.a); }

// Keeps a picture for a person to look at.
void keep(const velmora::ui::RenderedImage& image, const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(VELMORA_BUNDLE_DIR).parent_path() / "test-artifacts";
  std::filesystem::create_directories(dir);
  (void)velmora::ui::writePng(image, (dir / name).string());
}

struct Sample {
  double x, y;  // points
  Pixel expected;
};

// Faint colours come back a few levels off from their 8-bit premultiplied
// pixels, hence a tolerance.
void expect_samples(const velmora::ui::RenderedImage& image, double scale, std::initializer_list<Sample> samples,
                    int tolerance = 3) {
  for (const Sample& s : samples) {
    Pixel got = image.pixel(static_cast<int>(s.x * scale), static_cast<int>(s.y * scale));
    EXPECT_TRUE(near(got, s.expected, tolerance)) << s.x << "," << s.y << " is " << text(got) << " not " << text(s.expected);
  }
}

constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kTrack{204, 204, 204, 255};
constexpr Pixel kBorder{153, 153, 153, 255};
constexpr Pixel kSelected{0, 128, 255, 255};
constexpr Pixel kSelectedBorder{26, 153, 255, 255};

class OverlayDrawingTest : public testing::SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    velmora::ui::overlay_server::reset();
  }
  // The window-server calls made so far: the desktop model's and the overlay server's.
  static std::vector<velmora::platform::WsCall> all_calls() {
    auto all = desk().wsCalls();
    for (auto& c : velmora::ui::overlay_server::calls()) all.push_back(c);
    return all;
  }
  static void clear_calls() {
    desk().clearWsCalls();
    velmora::ui::overlay_server::clearCalls();
  }
  int calls(std::string_view name) const {
    auto all = all_calls();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const auto& c) { return c.name == name; }));
  }
  velmora::ui::RenderedImage snapshot(uint32_t window, double scale = 1) {
    auto image = velmora::ui::renderWindowNumber(window, scale);
    EXPECT_TRUE(image) << image.error();
    return image ? *image : velmora::ui::RenderedImage{};
  }
};

TEST_F(OverlayDrawingTest, HorizontalIndicatorOfThree) {
  auto indicator = GroupIndicatorWindow::create({10, 10, 100, 20}, GroupIndicatorConfig{});
  ASSERT_TRUE(indicator);
  EXPECT_FALSE(desk().window(indicator->window_id())->spec.orderedIn);
  ASSERT_TRUE(indicator->update(GroupIndicatorConfig{}, three(1)));
  EXPECT_TRUE(desk().window(indicator->window_id())->spec.orderedIn);
  // The window as the window server shows it (resolution 1).
  auto shown = snapshot(indicator->window_id());
  ASSERT_EQ(shown.width, 100);
  keep(shown, "stack_line_horizontal.png");
  expect_samples(shown, 1, {{2, 10, kClear}, {20, 10, kTrack}, {50, 10, kSelected}, {97, 10, kClear}});
  // The same layers finely: track ends, its border, the separators and the selected segment's edges.
  auto fine = velmora::ui::renderLayerTree(indicator->root(), {100, 20}, 8);
  ASSERT_TRUE(fine);
  keep(*fine, "stack_line_horizontal_x8.png");
  expect_samples(*fine, 8,
                 {{5.45, 10, kClear},
                  {94.55, 10, kClear},
                  {5.65, 10, kBorder},
                  {20, 10, kTrack},
                  {34.8, 10, kBorder},
                  {34.05, 10, kTrack},
                  {65.15, 10, kBorder},
                  {35.15, 10, kSelectedBorder},
                  {50, 10, kSelected},
                  {64.65, 10, kSelectedBorder},
                  {66, 10, kTrack}});
}

TEST_F(OverlayDrawingTest, VerticalIndicatorCountsFromTheBottom) {
  auto indicator = GroupIndicatorWindow::create({0, 0, 20, 100}, GroupIndicatorConfig{});
  ASSERT_TRUE(indicator);
  ASSERT_TRUE(indicator->update(GroupIndicatorConfig{}, three(0, true)));
  auto shown = snapshot(indicator->window_id());
  keep(shown, "stack_line_vertical.png");
  expect_samples(shown, 1, {{10, 2, kClear}, {10, 20, kTrack}, {10, 80, kSelected}, {10, 97, kClear}});
}

TEST_F(OverlayDrawingTest, IndicatorNumbers) {
  struct Case {
    const char* name;
    CGRect frame;
    IndicatorGroup group;
    std::vector<velmora::ui::Rect> layers;  // track, separators, selected
  } cases[] = {
      {"one window", {0, 0, 100, 20}, {{{812, 1}}, 1, 0, false}, {{5.6, 0, 88.8, 20}, {6, 0, 88, 20}}},
      {"three", {0, 0, 100, 20}, three(1), {{5.6, 0, 88.8, 20}, {34.7, 0, 1, 20}, {64.3, 0, 1, 20}, {35, 0, 30, 20}}},
      {"narrow", {0, 0, 24, 20}, {{{812, 1}}, 1, 0, false}, {{5.6, 0, 20, 20}, {6, 0, 20, 20}}},
      {"none", {0, 0, 100, 20}, {{}, 0, 0, false}, {{5.6, 0, 88.8, 20}}},
  };
  for (const Case& c : cases) {
    auto indicator = GroupIndicatorWindow::create(c.frame, GroupIndicatorConfig{});
    ASSERT_TRUE(indicator) << c.name;
    ASSERT_TRUE(indicator->update(GroupIndicatorConfig{}, c.group)) << c.name;
    std::vector<velmora::ui::Rect> got;
    for (const auto& l : indicator->root()->sublayers()) got.push_back(l->frame());
    ASSERT_EQ(got.size(), c.layers.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, c.layers[i].x, 1e-9) << c.name << " " << i;
      EXPECT_NEAR(got[i].width, c.layers[i].width, 1e-9) << c.name << " " << i;
    }
    EXPECT_DOUBLE_EQ(indicator->root()->sublayers()[0]->cornerRadius(), 3.2) << c.name;
  }
}

// An indicator updated again and again keeps its layers and may put back
// the pixels of an earlier drawing: after every step it shows exactly what a
// new indicator of that frame, look and group shows, the track the bottom
// layer and the selected segment the top one.
TEST_F(OverlayDrawingTest, AnUpdatedIndicatorShowsWhatANewOneShows) {
  GroupIndicatorConfig red;
  red.selected_color = {1.0, 0.0, 0.0, 1.0};
  const IndicatorGroup two{{{812, 1}, {812, 2}}, 2, 1, false}, four{{{812, 1}, {812, 2}, {812, 3}, {812, 4}}, 4, 3, false};
  struct Step {
    const char* name;
    CGRect frame;
    GroupIndicatorConfig look;
    IndicatorGroup group;
  } steps[] = {
      {"first", {10, 10, 100, 20}, {}, three(1)},
      {"moved", {40, 60, 100, 20}, {}, three(1)},
      {"other segment", {40, 60, 100, 20}, {}, three(2)},
      {"wider", {40, 60, 140, 20}, {}, three(2)},
      {"other colour", {40, 60, 140, 20}, red, three(2)},
      {"fewer windows", {40, 60, 140, 20}, red, two},
      {"more windows", {40, 60, 140, 20}, red, four},
      {"vertical", {40, 60, 140, 20}, red, {four.window_ids, 4, 3, true}},
      {"back to the first", {10, 10, 100, 20}, {}, three(1)},
      {"cleared and drawn again", {10, 10, 100, 20}, {}, three(1)},
  };
  auto indicator = GroupIndicatorWindow::create(steps[0].frame, {});
  ASSERT_TRUE(indicator);
  for (const Step& step : steps) {
    if (std::string_view(step.name) == "cleared and drawn again") {
      ASSERT_TRUE(indicator->clear());
    }
    ASSERT_TRUE(indicator->set_frame(step.frame)) << step.name;
    ASSERT_TRUE(indicator->update(step.look, step.group)) << step.name;
    auto fresh = GroupIndicatorWindow::create(step.frame, step.look);
    ASSERT_TRUE(fresh) << step.name;
    ASSERT_TRUE(fresh->update(step.look, step.group)) << step.name;
    auto shown = velmora::ui::overlay_server::extras(indicator->window_id());
    auto expected = velmora::ui::overlay_server::extras(fresh->window_id());
    ASSERT_TRUE(shown && shown->content && expected && expected->content) << step.name;
    EXPECT_EQ(shown->content->width, expected->content->width) << step.name;
    EXPECT_TRUE(shown->content->argb == expected->content->argb) << step.name;
    const auto& layers = indicator->root()->sublayers();
    ASSERT_EQ(layers.size(), fresh->root()->sublayers().size()) << step.name;
    EXPECT_EQ(layers.front()->name(), "stack-line.track") << step.name;
    EXPECT_EQ(layers.back()->name(), "stack-line.selected") << step.name;
  }
}

TEST_F(OverlayDrawingTest, AnEmptyRootBlanksTheWindow) {
  auto indicator = GroupIndicatorWindow::create({0, 0, 100, 20}, GroupIndicatorConfig{});
  ASSERT_TRUE(indicator);
  ASSERT_TRUE(indicator->update(GroupIndicatorConfig{}, three(1)));
  desk().failNext("SLSOrderWindow", -1);
  EXPECT_EQ(indicator->clear().error(), (CgsError{Variant::Level, -1}));
  EXPECT_TRUE(indicator->root()->sublayers().empty());
  EXPECT_FALSE(indicator->group());
  EXPECT_FALSE(indicator->visible);
  auto shown = snapshot(indicator->window_id());
  EXPECT_TRUE(std::all_of(shown.argb.begin(), shown.argb.end(), [](uint32_t p) { return p == 0; }));
  // A window that is gone: nothing drawn, nothing reported.
  const uint32_t gone = indicator->window_id();
  indicator = std::unexpected(CgsError{});  // drops the window
  ui::common::render_layer_to_cgs_window(gone, velmora::ui::Layer::make(), 10, 10);
  EXPECT_FALSE(desk().overlayWindow(gone));
}

// A stack line the file sets nan thick or inf apart draws nothing wide
// rather than stopping the drawing.
TEST_F(OverlayDrawingTest, NumbersThatAreNoSizeDrawNoLine) {
  quarn_wm::config::StackLineSettings settings;
  settings.thickness = std::numeric_limits<double>::quiet_NaN();
  settings.spacing = std::numeric_limits<double>::infinity();
  const GroupIndicatorConfig look = GroupIndicatorConfig::from(settings);
  EXPECT_EQ(look.thickness, 0.0);
  EXPECT_EQ(look.spacing, 0.0);
  auto indicator = GroupIndicatorWindow::create({10, 10, 100, 20}, look);
  ASSERT_TRUE(indicator);
  ASSERT_TRUE(indicator->update(look, three(1)));
  auto drawn = velmora::ui::renderLayerTree(indicator->root(), {100, 20}, 1);
  EXPECT_TRUE(drawn);
}

TEST_F(OverlayDrawingTest, IndicatorWindowServerFailures) {
  struct Case {
    const char* call;
    const char* warning;  // logged by create; none: the step's error is returned
    std::optional<CgsError> created;
  } cases[] = {
      {"SLSNewWindowWithOpaqueShapeAndContext", nullptr, CgsError{Variant::Window, -7}},
      {"SLSSetWindowOpacity", "failed to set stack line window opacity", std::nullopt},
      {"SLSSetWindowAlpha", "failed to set stack line window alpha", std::nullopt},
      {"SLSSetWindowLevel", "failed to set stack line window level", std::nullopt},
      {"SLSSetWindowSubLevel", "failed to set stack line window level", std::nullopt},
      {"SLSSetWindowTags", "failed to disable stack line window shadow", std::nullopt},
  };
  for (const Case& c : cases) {
    desk().failNext(c.call, -7);
    auto indicator = GroupIndicatorWindow::create({0, 0, 100, 20}, GroupIndicatorConfig{});
    if (c.created) {
      ASSERT_FALSE(indicator) << c.call;
      EXPECT_EQ(indicator.error(), *c.created);
      continue;
    }
    ASSERT_TRUE(indicator) << c.call;
    EXPECT_EQ(sink->count(c.warning), 1) << c.call;
    {
      // Threads that other tests in the process left may still be logging.
      std::lock_guard lock(sink->m);
      sink->records.clear();
    }
  }
  clear_calls();
  desk().failNext("SLSSetWindowLevel", -7);
  auto leveled = GroupIndicatorWindow::create({0, 0, 100, 20}, GroupIndicatorConfig{});
  EXPECT_EQ(calls("SLSSetWindowSubLevel"), 0);  // only after the level took
  // set_frame and update give their failing step.
  struct Step {
    const char* call;
    CgsError error;
  } steps[] = {{"CGSNewRegionWithRect", {Variant::Region, -3}},
               {"SLSSetWindowShape", {Variant::Shape, -3}}};
  for (const Step& s : steps) {
    desk().failNext(s.call, -3);
    auto moved = leveled->set_frame({5, 5, 50, 20});
    ASSERT_FALSE(moved) << s.call;
    EXPECT_EQ(moved.error(), s.error);
    EXPECT_EQ(leveled->frame(), (CGRect{0, 0, 100, 20}));
  }
  ASSERT_TRUE(leveled->set_frame({5, 5, 50, 20}));
  EXPECT_EQ(desk().window(leveled->window_id())->spec.frame, (CGRect{5, 5, 50, 20}));
  desk().failNext("SLSOrderWindow", -3);
  EXPECT_EQ(leveled->update(GroupIndicatorConfig{}, three(0)).error(), (CgsError{Variant::Level, -3}));
  EXPECT_EQ(leveled->root()->sublayers().size(), 4u);  // drawn all the same
}

// ---- the drag preview ----

namespace dp = ui::drag_preview;

ui::DragPreviewRequest request(CGRect target, bool stacks, uint32_t above = 0) {
  ui::DragPreviewRequest r;
  r.frame = target;
  r.intent.action = stacks ? layout::WindowDropAction::stack() : layout::WindowDropAction::swap();
  // The target window: 40571 is the fixture's window of process 812.
  if (above) r.intent.window = quarn_protocol::WindowId{812, above};
  return r;
}

class DragPreviewTest : public OverlayDrawingTest {
 protected:
  void TearDown() override {
    preview.reset();
    OverlayDrawingTest::TearDown();
  }
  std::shared_ptr<dp::DragPreview> make(const ui::DragPreviewRequest& r) {
    auto made = dp::DragPreview::create(r);
    EXPECT_TRUE(made) << (made ? "" : made.error().debug_text());
    return made ? *made : nullptr;
  }
  std::shared_ptr<dp::DragPreview> preview;
};

TEST_F(DragPreviewTest, ShowsTheTargetInsetWithItsInnerPanel) {
  preview = make(request({100, 100, 400, 300}, true, 40571));
  ASSERT_TRUE(preview);
  auto w = desk().window(preview->window_id());
  EXPECT_EQ(w->spec.frame, (CGRect{104, 104, 392, 292}));
  EXPECT_FALSE(w->spec.orderedIn);
  velmora::ui::TransactionLog::clear();
  ASSERT_TRUE(preview->show(request({100, 100, 400, 300}, true, 40571)));
  EXPECT_TRUE(desk().window(preview->window_id())->spec.orderedIn);
  // Above the target window.
  auto order = desk().windows();
  auto at = [&](uint32_t id) {
    return std::find_if(order.begin(), order.end(), [&](const auto& x) { return x.spec.id == id; }) - order.begin();
  };
  EXPECT_LT(at(preview->window_id()), at(40571));
  EXPECT_EQ(velmora::ui::overlay_server::calls().back().args,
            fmt::format("cid={} wid={} mode=1 relativeTo=40571", desk().wsMainConnectionId(), preview->window_id()));
  auto faded = velmora::ui::TransactionLog::changesOf("drag-preview.root", "opacity");
  ASSERT_EQ(faded.size(), 1u);
  EXPECT_EQ(velmora::ui::describe(faded[0].from), "0");
  EXPECT_EQ(velmora::ui::describe(faded[0].to), "1");
  EXPECT_EQ(faded[0].implicitDuration, 0.12);

  auto shown = snapshot(preview->window_id());
  ASSERT_EQ(shown.width, 392);
  keep(shown, "drag_preview_stack.png");
  const Pixel border{33, 158, 255, 245}, tint{33, 158, 255, 46}, panel{61, 161, 255, 79};
  expect_samples(shown, 1,
                 {{1, 1, kClear}, {390.5, 290.5, kClear}, {196, 0.5, border}, {5, 146, tint}, {196, 146, panel}}, 6);
  // A drop that does not stack: no inner panel.
  preview.reset();
  preview = make(request({100, 100, 400, 300}, false));
  ASSERT_TRUE(preview->show(request({100, 100, 400, 300}, false)));
  auto plain = snapshot(preview->window_id());
  keep(plain, "drag_preview_swap.png");
  expect_samples(plain, 1, {{196, 146, tint}, {5, 146, tint}}, 6);
}

TEST_F(DragPreviewTest, MovesResizesAndFadesOnlyWhatChanged) {
  preview = make(request({100, 100, 400, 300}, false, 40571));
  ASSERT_TRUE(preview->show(request({100, 100, 400, 300}, false, 40571)));
  struct Step {
    const char* name;
    ui::DragPreviewRequest request;
    int transactions;  // window-server transactions committed
    int orders;        // SLSOrderWindow calls
    std::vector<std::string> animated;  // layers that animated, by name
  } steps[] = {
      {"a twentieth of a point", request({100.05, 100, 400, 300}, false, 40571), 0, 0, {}},
      {"drop kind alone", request({100.05, 100, 400, 300}, true, 40571), 0, 0, {"drag-preview.inner"}},
      {"moved", request({150, 100, 400, 300}, true, 40571), 1, 0, {}},
      {"moved and resized", request({150, 120, 300, 200}, true, 40571), 1, 0, {}},
  };
  for (const Step& s : steps) {
    clear_calls();
    velmora::ui::TransactionLog::clear();
    ASSERT_TRUE(preview->show(s.request)) << s.name;
    EXPECT_EQ(calls("SLSTransactionCommit"), s.transactions) << s.name;
    EXPECT_EQ(calls("SLSOrderWindow"), s.orders) << s.name;
    std::vector<std::string> animated;
    for (const auto& r : velmora::ui::TransactionLog::records())
      for (const auto& c : r.changes)
        if (c.implicitDuration) animated.push_back(c.layer);
    EXPECT_EQ(animated, s.animated) << s.name;
  }
  // The last step moved and reshaped the window and its surface in one transaction.
  auto all = all_calls();
  std::vector<std::string> in_transaction;
  for (const auto& c : all)
    if (c.name.starts_with("SLSTransaction")) in_transaction.push_back(c.name);
  EXPECT_EQ(in_transaction, (std::vector<std::string>{"SLSTransactionCreate", "SLSTransactionSetWindowShape",
                                                      "SLSTransactionMoveWindowWithGroup",
                                                      "SLSTransactionSetSurfaceBounds", "SLSTransactionCommit"}));
  auto w = desk().overlayWindow(preview->window_id());
  EXPECT_EQ(w->frame, (CGRect{154, 124, 292, 192}));
  EXPECT_EQ(w->surfaces.at(0).bounds, (CGRect{0, 0, 292, 192}));
  EXPECT_EQ(preview->inner()->frame(), (velmora::ui::Rect{9, 9, 274, 174}));
}

TEST_F(DragPreviewTest, HideAndShowAgain) {
  preview = make(request({100, 100, 400, 300}, false, 40571));
  EXPECT_TRUE(preview->hide());  // hidden already: nothing
  ASSERT_TRUE(preview->show(request({100, 100, 400, 300}, false, 40571)));
  ASSERT_TRUE(preview->hide());
  EXPECT_FALSE(desk().window(preview->window_id())->spec.orderedIn);
  EXPECT_DOUBLE_EQ(preview->root()->opacity(), 0);
  velmora::ui::TransactionLog::clear();
  ASSERT_TRUE(preview->show(request({100, 100, 400, 300}, false, 40571)));
  EXPECT_TRUE(desk().window(preview->window_id())->spec.orderedIn);
  EXPECT_EQ(velmora::ui::TransactionLog::changesOf("drag-preview.root", "opacity").at(0).implicitDuration, 0.12);
}

TEST_F(DragPreviewTest, SmallTargets) {
  struct Case {
    CGRect target;
    CGRect frame;
    velmora::ui::Rect inner;
  } cases[] = {{{0, 0, 6, 6}, {4, 4, 0, 0}, {9, 9, 0, 0}}, {{0, 0, 30, 30}, {4, 4, 22, 22}, {9, 9, 4, 4}}};
  for (const Case& c : cases) {
    EXPECT_EQ(dp::preview_frame(c.target), c.frame);
    EXPECT_EQ(dp::relative_window(request(c.target, true, 40571)), 40571u);
    EXPECT_EQ(dp::relative_window(request(c.target, true, 999)), 0u);  // no such window
    auto made = make(request(c.target, true));
    if (!made) continue;
    EXPECT_EQ(made->inner()->frame(), c.inner);
    EXPECT_EQ(made->frame(), c.frame);
  }
}

TEST_F(DragPreviewTest, FailuresGiveTheirStep) {
  struct Case {
    const char* call;
    bool on_create;
    CgsError error;
  } cases[] = {
      {"SLSSetWindowAlpha", true, {Variant::Alpha, -5}},
      {"SLSSetWindowTags", true, {Variant::Tags, -5}},
      {"SLSAddSurface", true, {Variant::Surface, -5}},
      {"SLSTransactionCreate", false, {Variant::Surface, 1000}},
      {"SLSOrderWindow", false, {Variant::Level, -5}},
  };
  for (const Case& c : cases) {
    const int windows = static_cast<int>(desk().windows().size());
    desk().failNext(c.call, -5);
    auto made = dp::DragPreview::create(request({100, 100, 400, 300}, false));
    if (c.on_create) {
      ASSERT_FALSE(made) << c.call;
      EXPECT_EQ(made.error(), c.error) << c.call;
      EXPECT_EQ(static_cast<int>(desk().windows().size()), windows) << c.call;  // released
      continue;
    }
    ASSERT_TRUE(made) << c.call;
    auto shown = (*made)->show_preview(request({120, 100, 400, 300}, false));
    ASSERT_FALSE(shown) << c.call;
    EXPECT_EQ(shown.error(), c.error) << c.call;
    EXPECT_EQ((*made)->show(request({140, 100, 400, 300}, false)).has_value(), true) << c.call;
  }
}

}  // namespace quarn_wm::overlay_drawing_test
