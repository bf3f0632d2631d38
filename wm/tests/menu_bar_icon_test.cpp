// The status icon's numbers with the fixed-advance measurer (every character
// half its point size wide): which workspaces show, the boxes and window
// tiles of the layout style, the label widths, the separators between
// displays, when a snapshot rebuilds the picture, and when the item hides.
// Snapshots of both styles go to build/test-artifacts.
#include <gtest/gtest.h>

#include <cmath>

#include "menu_bar_support.hpp"
#include "platform/desktop_settings.hpp"
#include "platform/ui/render.hpp"
#include "ui/menu_bar/icon_layout.hpp"
#include "ui/menu_bar/menu_icon.hpp"

namespace menu_bar_icon_test {

using quarn_wm::config::ActiveWorkspaceLabel;
using quarn_wm::config::MenuBarDisplayMode;
using quarn_wm::config::MenuBarSettings;
using quarn_wm::config::WorkspaceDisplayStyle;
using quarn_wm::model::CGRect;
using quarn_wm::testing::display;
using quarn_wm::testing::workspace;
using quarn_wm::ui::menu_bar::DisplayWorkspaces;
using quarn_wm::ui::menu_bar::layout_icon;
using quarn_wm::ui::menu_bar::MenuIcon;
using quarn_wm::ui::menu_bar::shown_workspaces;
using velmora::ui::Rect;

MenuBarSettings label_style(ActiveWorkspaceLabel label = ActiveWorkspaceLabel::Index) {
  MenuBarSettings s;
  s.display_style = WorkspaceDisplayStyle::Label;
  s.active_label = label;
  return s;
}

std::string text(const Rect& r) { return fmt::format("({:g}, {:g}, {:g}, {:g})", r.x, r.y, r.width, r.height); }

// Two displays: three workspaces on the first (two windows side by side on
// the active one, one on the second, none on the third), one on the second.
std::vector<DisplayWorkspaces> two_displays() {
  return {display("A", 1,
                  {workspace("a0", 0, "", true, {CGRect{0, 0, 720, 900}, CGRect{720, 0, 720, 900}}),
                   workspace("a1", 1, "", false, {CGRect{100, 100, 800, 600}}), workspace("a2", 2, "", false)},
                  true),
          display("B", 2, {workspace("b0", 0, "", true, {CGRect{1440, 0, 1920, 1080}})}, false)};
}

class MenuBarIcon : public quarn_wm::testing::MenuBarTest {};

TEST_F(MenuBarIcon, LayoutStyleBoxesTilesAndSeparators) {
  auto state = layout_icon(two_displays(), MenuBarSettings{});
  ASSERT_EQ(state.items.size(), 3u);  // the empty inactive workspace is not shown
  EXPECT_EQ(state.height, 15);
  EXPECT_EQ(text(state.items[0].frame), "(0.5, 0.5, 19, 14)");
  EXPECT_EQ(text(state.items[1].frame), "(24.5, 0.5, 19, 14)");
  // "|" is 6.5 wide at 13 points: 44 + 3, then the cursor at 44 + 6.5 + 6.
  EXPECT_EQ(state.separator_positions, std::vector<double>{47});
  EXPECT_EQ(text(state.items[2].frame), "(57, 0.5, 19, 14)");
  EXPECT_EQ(state.width, 76.5);
  EXPECT_EQ(state.items[0].fill_alpha, 1.0);
  EXPECT_EQ(state.items[1].fill_alpha, 0.45);

  // One window filling a 1920 by 1080 screen: scale 15/1920, the full width,
  // centred vertically, inset by 0.375 on both axes.
  ASSERT_EQ(state.items[2].window_rects.size(), 1u);
  EXPECT_EQ(text(state.items[2].window_rects[0]), "(59.375, 3.65625, 14.25, 7.6875)");
  // Two side-by-side halves, the last window first.
  ASSERT_EQ(state.items[0].window_rects.size(), 2u);
  const double s = 15.0 / 1440;  // min(15 / 1440, 10 / 900)
  const double left = 2.5 + (15 - 1440 * s) / 2;
  EXPECT_DOUBLE_EQ(state.items[0].window_rects[0].x, left + 720 * s + 0.375);
  EXPECT_DOUBLE_EQ(state.items[0].window_rects[1].x, left + 0.375);
  EXPECT_DOUBLE_EQ(state.items[0].window_rects[1].width, 720 * s - 0.75);
}

TEST_F(MenuBarIcon, SmallTilesAreAtLeastTwoPointsAndNotInset) {
  auto ws = workspace("w", 0, "", true, {CGRect{0, 0, 1000, 1000}, CGRect{900, 900, 100, 100}});
  auto state = layout_icon({display("A", 1, {ws}, true)}, MenuBarSettings{});
  ASSERT_EQ(state.items[0].window_rects.size(), 2u);
  // Scale 0.01: the small window is 1 by 1 and drawn 2 by 2 at its place.
  EXPECT_EQ(text(state.items[0].window_rects[0]), "(14, 2.5, 2, 2)");
  EXPECT_EQ(text(state.items[0].window_rects[1]), "(5.375, 2.875, 9.25, 9.25)");
}

TEST_F(MenuBarIcon, WhichWorkspacesShow) {
  auto displays = two_displays();
  struct Case {
    const char* what;
    MenuBarSettings settings;
    std::vector<std::string> ids;
  } cases[] = {
      {"all, empty hidden", MenuBarSettings{}, {"a0", "a1", "b0"}},
      {"all with empty", [] { MenuBarSettings s; s.show_empty = true; return s; }(), {"a0", "a1", "a2", "b0"}},
      {"active only", [] { MenuBarSettings s; s.mode = MenuBarDisplayMode::Active; return s; }(), {"a0", "b0"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ids;
    for (const auto& e : shown_workspaces(displays, c.settings)) ids.push_back(e.workspace_id);
    EXPECT_EQ(ids, c.ids) << c.what;
  }
  // The active workspace shows even when empty.
  auto empty_active = shown_workspaces({display("A", 1, {workspace("e", 0, "", true)}, true)}, MenuBarSettings{});
  EXPECT_EQ(empty_active.size(), 1u);
}

TEST_F(MenuBarIcon, LabelWidths) {
  struct Case {
    std::string name;
    std::uint64_t index;
    ActiveWorkspaceLabel label;
    double width;
  } cases[] = {
      {"", 0, ActiveWorkspaceLabel::Index, 16},         // "1": 5.5 wide, under 10
      {"Mail", 0, ActiveWorkspaceLabel::Name, 28},      // 22 + 6
      {"abc", 0, ActiveWorkspaceLabel::Name, 22.5},     // 16.5 + 6
      {"", 11, ActiveWorkspaceLabel::Name, 17},         // an empty name shows "12": 11 + 6
      {"Mail", 4, ActiveWorkspaceLabel::Index, 16},     // "5"
  };
  for (const Case& c : cases) {
    auto state = layout_icon({display("A", 1, {workspace("w", c.index, c.name, true)}, true)}, label_style(c.label));
    ASSERT_EQ(state.items.size(), 1u);
    EXPECT_EQ(state.items[0].frame.width, c.width) << c.name << " " << c.index;
    EXPECT_EQ(state.items[0].frame.height, 16);
  }
  // Boxes of one display are 3 apart in the label style.
  auto two = layout_icon({display("A", 1, {workspace("w0", 0, "", true), workspace("w1", 1, "", false, {CGRect{}})}, true)},
                         label_style());
  EXPECT_EQ(two.items[1].frame.x, 19);
  EXPECT_EQ(two.items[1].fill_alpha, 0);
}

TEST_F(MenuBarIcon, ChangesOnlyInUnshownWorkspacesRebuildNothing) {
  MenuIcon icon(actions_.first, reactor_.first, "/nonexistent");
  auto settings = label_style(ActiveWorkspaceLabel::Name);
  auto with = [](std::string hidden_name) {
    return std::vector<DisplayWorkspaces>{
        display("A", 1, {workspace("w0", 0, "Mail", true), workspace("w1", 1, std::move(hidden_name), false)}, true)};
  };
  icon.update_status_icon(with("x"), settings);
  const double width = icon.icon_view()->state().width;
  EXPECT_EQ(width, 28);
  EXPECT_EQ(icon.status_length(), 28);
  // Wider letters from now on: only a rebuild would measure again.
  velmora::ui::ScopedTextMeasurer wider(std::make_shared<velmora::ui::FixedAdvanceMeasurer>(1.0));
  icon.update_status_icon(with("renamed"), settings);
  EXPECT_EQ(icon.icon_view()->state().width, width);
  icon.update_status_icon({display("A", 1, {workspace("w0", 0, "Mails", true)}, true)}, settings);
  EXPECT_EQ(icon.icon_view()->state().width, 61);  // 55 + 6
  // The view sits centred in the button.
  EXPECT_EQ(text(icon.icon_view()->frame()), "(0, 4, 61, 16)");
}

TEST_F(MenuBarIcon, EverythingFilteredHidesTheItem) {
  MenuIcon icon(actions_.first, reactor_.first, "/nonexistent");
  MenuBarSettings s;
  icon.update_status_icon(two_displays(), s);
  EXPECT_TRUE(icon.status_item()->isVisible());
  s.mode = MenuBarDisplayMode::Active;
  icon.update_status_icon({display("A", 1, {workspace("w", 0, "", false, {CGRect{0, 0, 9, 9}})}, true)}, s);
  EXPECT_FALSE(icon.status_item()->isVisible());
  EXPECT_EQ(icon.status_length(), 0);
  ASSERT_TRUE(icon.render_cache());
  EXPECT_TRUE(icon.render_cache()->empty());
  // Shown again at the next snapshot with something to show.
  icon.update_status_icon(two_displays(), s);
  EXPECT_TRUE(icon.status_item()->isVisible());
  EXPECT_EQ(icon.status_length(), 52.5);  // 20, the separator 6.5 + 6, 20
}

// ---- snapshots ----

class MenuBarSnapshot : public quarn_wm::testing::MenuBarTest {
 protected:
  // The picture's text measured as it is drawn.
  velmora::ui::ScopedTextMeasurer pango_{velmora::ui::pangoTextMeasurer()};
  // The status item's window at two pixels a point.
  velmora::ui::RenderedImage snapshot(MenuIcon& icon, const std::string& name) {
    auto image = velmora::ui::renderWindow(*icon.status_item()->window(), 2);
    EXPECT_TRUE(image) << image.error();
    if (!image) return {};
    EXPECT_TRUE(velmora::ui::writePng(*image, (quarn_wm::testing::artifacts_folder() / name).string()));
    return *image;
  }
  // The pixel at a point of the view (y up from the view's bottom).
  static velmora::ui::RenderedImage::Pixel at(const velmora::ui::RenderedImage& img, const MenuIcon& icon, double x,
                                              double y) {
    const Rect f = icon.icon_view()->frame();
    const double window_height = img.height / 2.0;
    return img.pixel(int((f.x + x) * 2), int((window_height - (f.y + y)) * 2));
  }
};

TEST_F(MenuBarSnapshot, LayoutStyleTwoDisplays) {
  MenuIcon icon(actions_.first, reactor_.first, "/nonexistent");
  icon.update_status_icon(two_displays(), MenuBarSettings{});
  auto img = snapshot(icon, "wm_menu_bar_layout.png");
  ASSERT_GT(img.width, 0);
  EXPECT_EQ(img.width, int(std::ceil(icon.icon_view()->state().width * 2)));
  using P = velmora::ui::RenderedImage::Pixel;
  const P white{255, 255, 255, 255};
  // Active box: opaque white around the tiles; the band between the two tiles is cleared.
  EXPECT_EQ(at(img, icon, 1.5, 7.5), white);
  const auto& tiles = icon.icon_view()->state().items[0].window_rects;
  const double gap_x = (tiles[1].maxX() + tiles[0].x) / 2;
  EXPECT_EQ(at(img, icon, gap_x, 7.5).a, 0);
  EXPECT_EQ(at(img, icon, tiles[0].midX(), tiles[0].midY()), white);
  // Inactive box: filled at 45 %, its tile opaque white inside its band.
  const auto& inner = icon.icon_view()->state().items[1];
  P fill = at(img, icon, inner.frame.x + 1.5, inner.frame.y + 1.5);
  EXPECT_NEAR(fill.a, 115, 3) << fill.a;
  EXPECT_EQ(at(img, icon, inner.window_rects[0].midX(), inner.window_rects[0].midY()), white);
  EXPECT_EQ(at(img, icon, inner.window_rects[0].x - 0.4, inner.window_rects[0].midY()).a, 0);
  // The separator at 60 % of the label colour (black at 85 % in the light appearance).
  int darkest = 255, most = 0;
  const double sep = icon.icon_view()->state().separator_positions.at(0);
  for (double x = sep; x < sep + icon.icon_view()->state().separator_line->width(); x += 0.5)
    for (double y = 0; y < 15; y += 0.5) {
      P p = at(img, icon, x, y);
      if (p.a > most) most = p.a, darkest = p.r;
    }
  EXPECT_NEAR(most, 0.85 * 0.6 * 255, 8);
  EXPECT_LT(darkest, 40);
}

TEST_F(MenuBarSnapshot, LabelStyleLightAndDark) {
  MenuIcon icon(actions_.first, reactor_.first, "/nonexistent");
  icon.update_status_icon({display("A", 1, {workspace("w0", 0, "", true), workspace("w1", 1, "", false, {CGRect{}})}, true)},
                          label_style());
  using P = velmora::ui::RenderedImage::Pixel;
  for (bool dark : {false, true}) {
    velmora::ui::Application::shared().setSystemAppearance(dark ? velmora::ui::Appearance::dark()
                                                                  : velmora::ui::Appearance::light());
    auto img = snapshot(icon, dark ? "wm_menu_bar_label_dark.png" : "wm_menu_bar_label_light.png");
    ASSERT_GT(img.width, 0);
    const int label_grey = dark ? 255 : 0;
    const auto& items = icon.icon_view()->state().items;
    // The active box is filled in the label colour, its number cut out.
    P fill = at(img, icon, items[0].frame.x + 2, items[0].frame.y + 2);
    EXPECT_EQ(fill.r, label_grey) << dark;
    EXPECT_NEAR(fill.a, 217, 3) << dark;
    int cut = 0;
    for (double x = 5; x < 11; x += 0.5)
      for (double y = 4; y < 12; y += 0.5) cut += at(img, icon, x, y).a == 0;
    EXPECT_GT(cut, 0) << dark;
    // The inactive box: an outline and its number in the label colour, clear between them.
    P edge = at(img, icon, items[1].frame.x + 0.75, items[1].frame.midY());
    EXPECT_GT(edge.a, 100) << dark;
    EXPECT_EQ(edge.r, label_grey) << dark;
    EXPECT_EQ(at(img, icon, items[1].frame.x + 2.5, items[1].frame.y + 2.5).a, 0) << dark;
    int ink = 0;
    for (double x = items[1].frame.x + 4; x < items[1].frame.maxX() - 4; x += 0.5)
      for (double y = 4; y < 12; y += 0.5) {
        P p = at(img, icon, x, y);
        ink += p.a > 100 && p.r == label_grey;
      }
    EXPECT_GT(ink, 0) << dark;
  }
}

}  // namespace menu_bar_icon_test
