// VelmoraWM on the simulated desktop, driven by sequences of what a person
// does, drawn from a seed: a configuration drawn from the settings' ranges
// and their edges (with application rules and overrides for single displays),
// a desktop of one or two displays, then steps (windows
// opened, closed, focused, moved and dragged; workspaces created, switched
// and given layouts; the configuration edited, reloaded and set; layouts
// saved and loaded; the window manager restarted from its saved layout;
// displays added and removed, beside, above or below one another; windows
// minimized, applications hidden, quit and launched; display, space and
// mission-control commands; system spaces switched). After every step the
// window manager still answers, every tiled window of each display's active
// workspace lies on that display and overlaps no other tiled window,
// `save-layout` succeeds, and a window opened for an application that one
// rule alone sends to a workspace there is on that workspace.
//
// A failure prints the seed, the configuration and the steps taken; the same
// seed replays them:
//   VELMORA_SEQUENCE_SEED=<seed> VELMORA_SEQUENCE_STEPS=<steps>
//     build-test/tests/e2e/velmora_e2e_tests --gtest_filter=WmSequence.FreshSeed
// (scripts/fuzz --sequence runs fresh seeds for as long as it is given).
// The fixed seeds keep the run CTest makes short; more are drawn on demand:
//   VELMORA_SEQUENCE_DRAW=<count>[x<steps>] build-test/tests/e2e/velmora_e2e_tests
//     --gtest_filter='Drawn/*'
// adds <count> sequences of fresh seeds, of <steps> steps each (300 without),
// the seed in each one's name. VELMORA_SEQUENCE_ALL=1 also draws the steps
// and values held back (HeldBack below).
// VELMORA_SEQUENCE_TRACE=1 prints the configuration and the desktop drawn
// and what the checks see after every step,
// VELMORA_SEQUENCE_LOG=<filter> sets VelmoraWM's log filter (default warn),
// VELMORA_SEQUENCE_RECORD=<folder> has each start of VelmoraWM write its
// --record file there (record-1.ron, ...): the events it took, at less cost
// to its timing than a log.
// A seed that found a fault is kept in kRegressions once the fault is mended.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "common/default_config.hpp"
#include "quarn_client/client.hpp"
#include "wm_e2e_fixture.hpp"

namespace wm_sequence_test {

namespace {

namespace json = velmora::json;
using namespace std::chrono_literals;
using quarn_wm::model::CGRect;

// ---- Drawing ------------------------------------------------------------------

using wm_e2e::Draw;

// ---- The configuration -----------------------------------------------------------

// One setting of config.toml and the values a draw gives it, as TOML:
// `usual` inside its range, `edge` its range's ends and 0, `beyond` valid
// values far beyond what any screen holds (gaps, offsets and counts of
// thousands), `refused` what validation turns away (NaN, negative, out of
// range).
struct Setting {
  const char* table;
  const char* key;
  std::vector<std::string> usual, edge = {}, beyond = {}, refused = {};
  std::string path() const { return std::string(table) + "." + key; }
};

const std::vector<std::string> kBools = {"true", "false"};
const Setting kAutoAssign = {"virtual_workspaces", "auto_assign_windows", kBools};
const std::vector<std::string> kModes = {"\"traditional\"", "\"bsp\"", "\"stack\"",
                                         "\"master_stack\"", "\"scrolling\"", "\"floating\""};

const std::vector<Setting>& settings_table() {
  static const std::vector<Setting> table = [] {
    std::vector<Setting> t = {
        {"settings", "focus_follows_mouse", kBools},
        {"settings", "mouse_follows_focus", kBools},
        {"settings.layout", "mode", kModes},
        {"settings.layout", "window_insertion_point", {"\"next_to_selection\"", "\"end_of_tree\""}},
        {"settings.layout.traditional", "equalize_nodes", kBools},
        {"settings.layout.master_stack", "master_ratio", {"0.4", "0.6", "0.75"}, {"0.05", "0.95"}, {}, {"0.0", "1.5", "nan"}},
        {"settings.layout.master_stack", "master_count", {"1", "2", "3"}, {"1"}, {"1000000"}, {"0"}},
        {"settings.layout.master_stack", "master_side", {"\"left\"", "\"right\"", "\"top\"", "\"bottom\""}},
        {"settings.layout.master_stack", "new_window_placement", {"\"master\"", "\"stack\"", "\"focused\""}},
        {"settings.layout.scrolling", "column_width_ratio", {"0.5", "0.7"}, {"0.3", "0.9"}, {}, {"0.0", "2.0", "nan"}},
        {"settings.layout.scrolling", "preserve_window_sizes", kBools},
        {"settings.layout.scrolling", "alignment", {"\"left\"", "\"center\"", "\"right\""}},
        {"settings.layout.scrolling", "focus_navigation_style", {"\"niri\"", "\"anchored\""}},
        {"settings.layout.stack", "stack_offset", {"20.0", "40.0"}, {"0.0"}, {"100000.0"}, {"-5.0", "nan"}},
        {"settings.layout.stack", "default_orientation",
         {"\"perpendicular\"", "\"same\"", "\"horizontal\"", "\"vertical\""}},
        {"settings.ui.stack_line", "enabled", kBools},
        {"settings.ui.stack_line", "thickness", {"10.0", "20.0"}, {"0.0"}, {"100000.0"}, {"-1.0", "nan"}},
        {"settings.drag_drop", "drop_action", {"\"swap\"", "\"stack\""}},
        {"settings.drag_drop", "drop_zone_fraction", {"0.25", "0.3"}, {"0.10", "0.45"}, {}, {"0.0", "0.9", "nan"}},
        {"virtual_workspaces", "default_workspace_count", {"2", "4", "6"}, {"1", "128"}, {}, {"0", "1000000"}},
        {"virtual_workspaces", "prevent_wrapping", kBools},
        {"virtual_workspaces", "workspace_auto_back_and_forth", kBools},
        {"virtual_workspaces", "preserve_focus_per_workspace", kBools},
    };
    for (const char* side : {"top", "left", "bottom", "right"})
      t.push_back({"settings.layout.gaps.outer", side, {"0", "8", "24"}, {"0"}, {"5000"}, {"-10", "nan"}});
    for (const char* axis : {"horizontal", "vertical"})
      t.push_back({"settings.layout.gaps.inner", axis, {"0", "6", "16"}, {"0"}, {"5000"}, {"-10", "nan"}});
    return t;
  }();
  return table;
}

// `text` with `key = value` in its table `[table]`: the key's line replaced,
// or a new line under the table's header (a new table at the end when the
// text has none).
std::string with_setting(std::string text, const std::string& table, const std::string& key, const std::string& value) {
  const std::string header = "[" + table + "]\n", line_start = key + " = ", line = line_start + value;
  const auto at = text.find(header);
  if (at == std::string::npos) return text + "\n" + header + line + "\n";
  const auto body = at + header.size();
  auto end = text.find("\n[", body);
  if (end == std::string::npos) end = text.size();
  for (auto l = body; l < end;) {
    auto eol = text.find('\n', l);
    if (eol == std::string::npos) eol = text.size();
    if (text.compare(l, line_start.size(), line_start) == 0) return text.replace(l, eol - l, line);
    l = eol + 1;
  }
  return text.insert(body, line + "\n");
}

// ---- What is left out ---------------------------------------------------------------

// Step kinds and value classes whose faults are not mended yet: a sequence
// leaves them out (VELMORA_SEQUENCE_ALL=1 draws them too, to see whether
// they still fail). Each names what goes wrong with it.
struct HeldBack {
  bool refused_values = false;  // NaN, min above max, out-of-range counts and ratios
  bool beyond_values = false;   // gaps and offsets wider than the screen
  bool drag_cancel = false;
  bool restart = false;
  bool hide_app = false;
};
HeldBack held_back() {
  HeldBack held;  // nothing is held back at present
  if (const char* all = std::getenv("VELMORA_SEQUENCE_ALL"); all && std::string(all) == "1") return {};
  return held;
}

// ---- The desktop ------------------------------------------------------------------

struct Display {
  double id = 0;  // the desktop's display id
  std::string uuid;
  CGRect bounds;
  std::vector<int> spaces = {};  // its system spaces, when the scenario names them
};

struct AppWindow {
  double id = 0;
  int pid = 0;
};

constexpr int kEditor = 812, kViewer = 813;

// An application running on the desktop (launched again after a quit, it
// has a new process id).
struct App {
  int pid = 0;
  std::string bundle, name;
  bool hidden = false;
};

std::string display_uuid(int n) { return fmt::format("8E1F4C7A-0000-4000-8000-{:012X}", n); }

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An application rule of config.toml: its one matcher, the workspace it
// sends windows to (by index or by name, when it does), and its text.
struct AppRule {
  std::string matcher, value;  // app_id, app_name or title_substring
  std::optional<std::size_t> index;
  std::optional<std::string> name;
  std::string toml;
  // Whether a window of `app` titled `title` is one it matches: the
  // bundle identifier without regard to case, either name within the other,
  // or the text within the title, without regard to case.
  bool matches(const App& app, const std::string& title) const {
    if (matcher == "app_id") return lower(value) == lower(app.bundle);
    if (matcher == "app_name") {
      const std::string a = lower(value), b = lower(app.name);
      return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
    }
    return lower(title).find(lower(value)) != std::string::npos;
  }
};

// The windows of one display's active workspace as the window manager lays
// them out: the tiled ones, each with the stacked containers it lies in and
// whether it is shown fullscreen, and the layout's mode.
struct TiledWindow {
  double id = 0;
  std::set<std::uint64_t> stacks;  // stacked containers above it
  bool fullscreen = false;
};
struct DisplayLayout {
  std::string uuid, mode;
  CGRect frame;
  std::vector<TiledWindow> tiled;
  bool managed = true;  // its space is activated: switched off, its windows are left where they are
};

// What the checks see after a step: each display's layout and the frames
// the desktop shows, by window id.
struct Observed {
  std::vector<DisplayLayout> displays;
  std::map<double, CGRect> shown;
  std::string text() const {
    std::string t;
    for (const DisplayLayout& d : displays) {
      t += fmt::format("display {} {} ({}{}):", d.uuid.substr(d.uuid.size() - 4), wm_e2e::text_of({d.frame}), d.mode,
                       d.managed ? "" : ", switched off");
      for (const TiledWindow& w : d.tiled)
        t += fmt::format(" {}{}{}", w.id, w.fullscreen ? "(fullscreen)" : "", w.stacks.empty() ? "" : "(stacked)");
      t += "\n";
    }
    for (const auto& [id, r] : shown) t += fmt::format("  {} at {}\n", id, wm_e2e::text_of({r}));
    return t;
  }
};

// What changed between two observations a poll apart, for a failure that
// never settles: the windows shown elsewhere (or shown, or gone) and the
// layouts' lines that differ.
std::string changes(const Observed& before, const Observed& after) {
  std::string t;
  std::set<double> ids;
  for (const auto& [id, r] : before.shown) ids.insert(id);
  for (const auto& [id, r] : after.shown) ids.insert(id);
  auto at = [](const Observed& o, double id) {
    const auto it = o.shown.find(id);
    return it == o.shown.end() ? std::string("nowhere") : wm_e2e::text_of({it->second});
  };
  for (double id : ids)
    if (const std::string was = at(before, id), is = at(after, id); was != is)
      t += fmt::format("  {} moved from {} to {}\n", id, was, is);
  if (before.displays.size() != after.displays.size() || before.text() != after.text()) {
    t += "  layouts a poll earlier:\n";
    for (const DisplayLayout& d : before.displays) {
      t += fmt::format("    display {} ({}):", d.uuid.substr(d.uuid.size() - 4), d.mode);
      for (const TiledWindow& w : d.tiled) t += fmt::format(" {}", w.id);
      t += "\n";
    }
  }
  return t.empty() ? "  (nothing changed in the last poll)\n" : t;
}

// What a scrolled-away column keeps on its own screen on a desktop of
// several displays.
constexpr double kParkedSliver = 10;

bool overlap(const CGRect& a, const CGRect& b) {
  return std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x) > 1 &&
         std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y) > 1;
}
// The part of `r` on `screen` (empty when none is).
CGRect clipped(const CGRect& r, const CGRect& screen) {
  const double x = std::max(r.x, screen.x), y = std::max(r.y, screen.y);
  return {x, y, std::max(std::min(r.x + r.width, screen.x + screen.width) - x, 0.0),
          std::max(std::min(r.y + r.height, screen.y + screen.height) - y, 0.0)};
}
bool inside(const CGRect& r, const CGRect& screen) {
  return r.x >= screen.x - 1 && r.y >= screen.y - 1 && r.x + r.width <= screen.x + screen.width + 1 &&
         r.y + r.height <= screen.y + screen.height + 1;
}

// What is wrong with the tiled windows seen (empty: nothing). Each lies on
// its display; the scrolling layout's columns may reach past its left and
// right edges (a column partly scrolled out of view) or lie off it (parked
// beside it, keeping a sliver at its edge on a desktop of several displays,
// or below it when beside it is another display), but not onto another
// display. No two overlap where they are
// seen, except the windows of one stack (each offset by a step over the
// others) and a window shown fullscreen (over its workspace).
std::vector<std::string> violations(const Observed& o) {
  std::vector<std::string> out;
  struct Placed {
    const TiledWindow* w;
    CGRect r;
  };
  std::vector<Placed> placed;
  for (const DisplayLayout& d : o.displays)
    for (const TiledWindow& w : d.tiled) {
      if (!d.managed) break;
      const auto shown = o.shown.find(w.id);
      if (shown == o.shown.end()) continue;  // closed meanwhile
      const CGRect& r = shown->second;
      if (d.mode != "scrolling") {
        placed.push_back({&w, r});
        if (!inside(r, d.frame))
          out.push_back(fmt::format("window {} at {} is not on its display {}", w.id, wm_e2e::text_of({r}),
                                    wm_e2e::text_of({d.frame})));
        continue;
      }
      const CGRect seen = clipped(r, d.frame);
      if (seen.width > 1 && seen.height > 1 && (r.y < d.frame.y - 1 || r.y + r.height > d.frame.y + d.frame.height + 1))
        out.push_back(fmt::format("column window {} at {} reaches past the top or bottom of {}", w.id,
                                  wm_e2e::text_of({r}), wm_e2e::text_of({d.frame})));
      const bool parked = seen.width <= kParkedSliver + 1 &&
                          (seen.x <= d.frame.x + 1 || seen.x + seen.width >= d.frame.x + d.frame.width - 1);
      if (!parked) placed.push_back({&w, seen});
      for (const DisplayLayout& other : o.displays)
        if (&other != &d && overlap(r, other.frame))
          out.push_back(fmt::format("column window {} at {} reaches onto display {}", w.id, wm_e2e::text_of({r}),
                                    other.uuid));
    }
  for (std::size_t i = 0; i < placed.size(); ++i)
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      const TiledWindow &a = *placed[i].w, &b = *placed[j].w;
      if (a.fullscreen || b.fullscreen || !overlap(placed[i].r, placed[j].r)) continue;
      const bool one_stack = std::any_of(a.stacks.begin(), a.stacks.end(), [&](auto s) { return b.stacks.contains(s); });
      if (!one_stack)
        out.push_back(fmt::format("tiled windows {} at {} and {} at {} overlap", a.id, wm_e2e::text_of({placed[i].r}),
                                  b.id, wm_e2e::text_of({placed[j].r})));
    }
  return out;
}

// The windows of a container tree with the stacked containers above each.
void collect_tiled(const json::Value& node, std::set<std::uint64_t> stacks, bool fullscreen,
                   std::map<double, TiledWindow>& out) {
  fullscreen = fullscreen || (node.find("is_fullscreen") && node.find("is_fullscreen")->as_bool()) ||
               (node.find("is_fullscreen_within_gaps") && node.find("is_fullscreen_within_gaps")->as_bool());
  const json::Value* kind = node.find("layout_kind");
  if (kind && kind->is_string() && kind->as_string().ends_with("_stack"))
    stacks.insert(std::uint64_t(wm_e2e::num(*node.find("node_id"))));
  const json::Value* window = node.find("window_id");
  if (window && window->is_object()) out[wm_e2e::num(*window->find("idx"))] = {wm_e2e::num(*window->find("idx")), stacks, fullscreen};
  if (const json::Value* children = node.find("children"); children && children->is_array())
    for (const json::Value& c : children->as_array()) collect_tiled(c, stacks, fullscreen, out);
}

// ---- The sequence ------------------------------------------------------------------

// The steps a sequence draws from grew over time; a kept seed names the
// generation it was found with, so it goes on drawing the steps it found
// the fault with. Fresh seeds draw from the newest.
//   1: windows, workspaces, layouts, drags, the configuration, saved
//      layouts, restarts, displays, resizes by hand;
//   2: also what the desktop does beside the window manager (windows
//      minimized and back, applications hidden, activated, quit and
//      launched again) and the display, space and mission-control commands;
//   3: also two system spaces on each display, switched by the system and by
//      `space switch`;
//   4: also displays of other heights left of, above and below the others,
//      their edges offset; application rules (to a workspace by index or
//      name, floating, focused) with `auto_assign_windows` on or off;
//      workspace rules; gaps and column widths of single displays.
constexpr int kNewestGeneration = 4;

struct Case {
  std::string name;
  std::uint64_t seed;
  int steps;
  int generation = 1;
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << "seed " << c.seed << ", " << c.steps << " steps, generation " << c.generation;
}

// Fixed seeds of the bounded run.
const Case kSeeds[] = {
    {"Seed1", 1, 70},
    {"Seed2", 2, 70},
    {"Seed7", 7, 70},
    {"Seed10", 10, 70},
    {"Seed6WithTheDesktopsOwnChanges", 6, 70, 2},
    {"Seed11WithTheDesktopsOwnChanges", 11, 70, 2},
    {"Seed12WithTwoSpacesADisplay", 12, 70, 3},
    {"Seed13WithDisplaysAroundAndAppRules", 13, 70, 4},
};

// Seeds that found a fault, kept once it was mended, with the steps they
// need (the fault named beside each).
const Case kRegressions[] = {
    // A workspace given the scrolling layout went back to the configured
    // mode at any `config set`, its windows left where the scrolling layout
    // had put them, off the display.
    {"ConfigSetKeepsTheLayoutGiven", 3, 12},
    // A window dragged and let go exactly in its place was not laid out
    // when its application next resized it: the resize passed for the echo
    // of the drag's last write (here the drag of step 13, the resize of
    // step 15; seed 81 the same across a restart).
    {"AResizeAfterADropInPlaceIsLaidOut", 27, 15},
    {"AResizeAfterADropInPlaceIsLaidOutAcrossARestart", 81, 100},
    // The windows a BSP leaf held but did not show stayed where they were
    // tiled before `consume-or-expel-window` stacked them, and the window
    // opened next came to lie under them (steps 99 and 100 when step 99
    // joins all eight windows of the workspace; runs do not all take the
    // same course, and on some it joins two).
    {"HiddenBspStackMembersLieUnderTheirLeaf", 3429008072, 100},
    // A restart a step or two after a display was removed took the windows
    // of the removed display, still listed while the window manager waited
    // for the displays to settle, for where they were to be after it.
    {"ARestartJustAfterADisplayIsRemoved", 2661798085, 140},
    {"ARestartJustAfterADisplayIsRemovedLeavingOne", 1766146172, 124},
    {"ARestartJustAfterADisplayIsRemovedLongRun", 1749785980, 286},
    // A restart on a desktop left without a display (step 58) was taken
    // for a window manager that never answers: its first request came
    // before the IPC server was up, and that refusal was kept as the
    // reason of every answer after it.
    {"ARestartWithoutADisplayAnswers", 2625853213, 58},
    // A display added after a restart (step 75), a window opened on it and
    // a restart again (step 77): the window manager lists the display and
    // the window on it before it saves.
    {"ADisplayAddedAfterARestartIsListed", 1971717972, 77},
    // A window moved by `layout move-node left` from a floating workspace
    // (step 302) onto the next display's floating workspace kept its frame
    // on the display it left: the window server kept it there, so the
    // restart of step 316 put it back on that display's workspace.
    {"AFloatingWindowMovedAcrossDisplaysLandsOnTheOther", 2072310723, 316},
    // A layout loaded for the space (step 317) kept the saved display's size
    // as its workspaces' active one; the space's next exposure at the live
    // size took the file's layout for that size, without the windows, and a
    // hidden workspace shown later (step 321) left them parked.
    {"ALayoutLoadedFromAnotherDisplaySizeKeepsItsWindows", 1138203669, 321},
    // A BSP workspace of 28 windows leaves those at the display's bottom
    // edge 0 points tall; one of them resized by its application from its
    // origin (step 528) has its centre below every display and was dropped
    // from the layout, left off screen, instead of being laid out again.
    {"AWindowGrownOffTheBottomEdgeStaysTiled", 908757522, 528},
    // A column window sent along its display (step 341, the window beside
    // it moved to another display) was seen by the window server on its
    // display's space before its application took the frame, which ended
    // the write; an inventory read just before, finding it where the next
    // pass wanted it, let that pass take it for in place, and the
    // application's answer left it where the write put it, over the column
    // shown (on some runs only: it hangs on the order of the reports).
    {"AColumnAnsweredAfterItsSpaceWasSeenIsLaidOutAgain", 2100084498, 341},
    // An application hidden while in front (step 27) stayed the desktop's
    // front application, and the desktop kept across the restart of step 68
    // started with it in front: the new window manager took in the window
    // it had opened while hidden (step 60), which the one before had not.
    {"AHiddenApplicationDoesNotStayInFront", 1170435101, 68, 2},
    // Two windows side by side on a display with another to its right: the
    // write that widened the right one set its size before its place, so
    // for a moment its centre lay on the next display's edge and the window
    // server moved it there and back. The report that it had left its space,
    // read once it was back, took it out of the layout and put it back at
    // the end: the other window's write did the same, and the two swapped
    // places without end (step 396, after their application was shown
    // again; on most runs).
    {"AWindowWidenedOverADisplayEdgeKeepsItsPlace", 3366695222, 396, 3},
    // A display added (step 19) and removed again (step 23) before it was
    // taken in, and a window opened between (step 21): the window manager
    // listed the desktop's one display all along, and the restart came
    // before the displays had settled and the window was taken in.
    {"AWindowOpenedWhileTheDisplaysSettleIsKeptAcrossARestart", 1606002887, 27},
    // A scrolling strip on the second display, the first one's space switched
    // off: a window opened (step 122) scrolled the first column partly out to
    // the left, over the edge onto the first display.
    {"AColumnScrolledPartlyOutStaysOffADisplaySwitchedOff", 498615299, 122, 3},
    // Ten windows deep in nested splits on a display with another to its
    // right: the innermost cells, narrowed to nothing, were written onto the
    // right edge, and the window server filed them on the display beside
    // (shown first after the restart of step 379).
    {"ACellNarrowedToNothingStaysOnItsDisplay", 3600625957, 379, 3},
    // The restart's first pass tiled narrow windows at the right edge of a
    // display with another to its right, and the workspace switch that came
    // at once parked them at the bottom-right corner by the origin alone,
    // before that pass's writes were carried out: at the width they still
    // had they reached onto the next display, which took them (on most runs).
    {"AWindowParkedBeforeItsLastWriteIsCarriedOutStaysOnItsDisplay", 1735659153, 573},
    // The same overtaking after a restart, on a display whose space had been
    // switched off and is managed again: a window left there when its own
    // display was removed (step 490) was parked by the origin alone before
    // the start's write of its tile was carried out, and the frame written
    // after that, size first, held it over the display beside for a moment,
    // which took it.
    {"AWindowParkedBeforeItsLastWriteIsCarriedOutStaysOnItsDisplayAfterARestart", 3276262656, 499, 3},
    // After a restart with narrower gaps, the switch the application's
    // activation made parked a window tiled at its display's right edge at
    // the new, wider size of its tile; written size first, the window grew
    // where it stood, mostly onto the display beside, which took it (on
    // runs that restart at step 251).
    {"AWindowGrownOnItsWayToBeParkedStaysOnItsDisplay", 2366128161, 251, 3},
    // A master and stack workspace whose ratio `adjust-master-ratio` had
    // changed (step 460), two of its windows dropped into a stack (step
    // 475): a `config set` that changed nothing of the layout (step 476)
    // rebuilt the layout to the configured ratio, without the stack, and
    // did not lay it out, so the two stayed stacked over each other (on
    // the runs where the drop stacks them).
    {"AConfigSetThatRebuildsAMasterStackLayoutLaysItOut", 2488411319, 476, 4},
    // A scrolling strip on a display with a display beside it on either
    // side and one below its right end, not touching it: a window opened
    // (step 403) pushed a column out to the right, and every corner lay on
    // a neighbour, so it was hung below the bottom edge at the right end,
    // onto the display below, instead of at the left end, clear of all.
    {"AColumnHungBelowADisplayGoesToTheEndNoDisplayLiesUnder", 3569344089, 403, 4},
};

// Sequences of fresh seeds drawn on demand, VELMORA_SEQUENCE_DRAW=<count>
// or <count>x<steps> of them (none without it). A value that does not read
// gives one case, which fails saying so.
std::vector<Case> drawn_cases() {
  const char* given = std::getenv("VELMORA_SEQUENCE_DRAW");
  if (!given) return {};
  const std::string text = given;
  auto number = [](std::string_view digits, int most) {
    int n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return error == std::errc{} && end == digits.data() + digits.size() && n >= 1 && n <= most ? n : 0;
  };
  const std::size_t x = text.find('x');
  const int count = number(std::string_view(text).substr(0, x), 10000);
  const int steps = x == std::string::npos ? 300 : number(std::string_view(text).substr(x + 1), 100000);
  if (count == 0 || steps == 0) return {{"UnreadableDraw", 0, 0}};
  std::random_device entropy;
  std::set<std::uint64_t> seeds;
  while (int(seeds.size()) < count) seeds.insert(entropy());
  std::vector<Case> cases;
  for (std::uint64_t seed : seeds) cases.push_back({fmt::format("Seed{}", seed), seed, steps, kNewestGeneration});
  return cases;
}

class WmSequence : public WmProcessTest {
 protected:
  std::string desk;
  const char* scenario() const override { return desk.c_str(); }

  void TearDown() override {
    if (wm_) wm_->stop();
  }

  // Runs `steps` steps drawn from `seed`; a failure names the seed, the
  // configuration and every step so far.
  void run(std::uint64_t seed, int steps, int generation) {
    Draw draw(seed);
    held_ = held_back();
    seed_ = seed;
    generation_ = generation;
    draw_desktop(draw);
    draw_configuration(draw);
    if (std::getenv("VELMORA_SEQUENCE_TRACE"))
      std::printf("configuration:\n  %s\ndesktop: %s\n", fmt::format("{}", fmt::join(drawn_, "\n  ")).c_str(), desk.c_str());
    WmProcessTest::SetUp();  // the scenario drawn above
    write_config();
    start();
    if (HasFatalFailure()) return;
    check("start");
    for (step_no_ = 1; step_no_ <= steps && !HasFailure(); ++step_no_) {
      step(draw);
      check(fmt::format("step {}", step_no_));
    }
  }

  void SetUp() override {}  // run() sets up once the scenario is drawn

 private:
  // ---- the desktop and the configuration drawn ----

  void draw_desktop(Draw& draw) {
    if (generation_ >= 4) {
      displays_.push_back({1, display_uuid(++uuids_), arranged_display(draw)});
      if (draw.chance(0.35)) displays_.push_back({2, display_uuid(++uuids_), arranged_display(draw)});
    } else {
      const std::vector<std::pair<int, int>> sizes = {{1440, 900}, {1920, 1080}, {1280, 800}};
      const auto [w1, h1] = draw.pick(sizes);
      displays_.push_back({1, display_uuid(++uuids_), {0, 0, double(w1), double(h1)}});
      if (draw.chance(0.35)) {
        const auto [w2, h2] = draw.pick(sizes);
        const bool below = draw.chance(0.3);
        displays_.push_back(
            {2, display_uuid(++uuids_), {below ? 0.0 : w1, below ? double(h1) : 0.0, double(w2), double(h2)}});
      }
    }
    std::string shown_displays, windows;
    for (Display& d : displays_) {
      std::string spaces;
      if (generation_ >= 3) {
        d.spaces = {int(d.id), int(d.id) + 1000};
        spaces = fmt::format(R"(, "spaces": [{{"id": {}}}, {{"id": {}}}], "currentSpace": {})", d.spaces[0], d.spaces[1],
                             d.spaces[0]);
      }
      shown_displays += fmt::format(R"({}{{"id": {}, "uuid": "{}", "bounds": [{}, {}, {}, {}]{}}})",
                                    shown_displays.empty() ? "" : ", ", d.id, d.uuid, d.bounds.x, d.bounds.y,
                                    d.bounds.width, d.bounds.height, spaces);
    }
    const int count = draw.between(0, 4);
    for (int i = 0; i < count; ++i) {
      const Display& d = draw.pick(displays_);
      const int pid = draw.chance(0.5) ? kEditor : kViewer;
      const double id = 40571 + i;
      windows += fmt::format(R"({}{{"id": {}, "pid": {}, "frame": [{}, {}, 500, 400], "title": "w{}"}})",
                             windows.empty() ? "" : ", ", id, pid, d.bounds.x + 40 * i, d.bounds.y + 60, i);
      windows_.push_back({id, pid});
      opened_.insert(id);
    }
    desk = fmt::format(R"({{"displays": [{}],
  "apps": [{{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"}},
           {{"pid": 813, "bundleId": "com.example.viewer", "name": "Viewer"}}],
  "windows": [{}], "frontPid": 812}})",
                       shown_displays, windows);
  }

  // Where a person puts one more display: the first at the origin, the
  // others touching one already there on its left, right, top or bottom
  // side, sharing at least 100 points of that edge, flush with either end
  // of it or offset, at one of several sizes. The desktop does not let
  // displays overlap: an arrangement that would goes to the right of all.
  CGRect arranged_display(Draw& draw) const {
    const std::vector<std::pair<int, int>> sizes = {{1440, 900}, {1920, 1080}, {1280, 800},
                                                    {1366, 768}, {1920, 1200}, {1280, 1024}};
    const auto [iw, ih] = draw.pick(sizes);
    const double w = iw, h = ih;
    if (displays_.empty()) return {0, 0, w, h};
    // Along an edge `edge` long, where a side `side` long starts.
    auto along = [&](double edge, double side) {
      switch (draw.below(3)) {
        case 0: return 0.0;
        case 1: return edge - side;
        default: return double(draw.between(100 - int(side), int(edge) - 100));
      }
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
      const CGRect& a = draw.pick(displays_).bounds;
      CGRect r{0, 0, w, h};
      switch (draw.below(4)) {
        case 0: r.x = a.x + a.width, r.y = a.y + along(a.height, h); break;
        case 1: r.x = a.x - w, r.y = a.y + along(a.height, h); break;
        case 2: r.y = a.y - h, r.x = a.x + along(a.width, w); break;
        default: r.y = a.y + a.height, r.x = a.x + along(a.width, w); break;
      }
      if (std::none_of(displays_.begin(), displays_.end(), [&](const Display& d) { return overlap(r, d.bounds); }))
        return r;
    }
    const CGRect& rightmost = std::max_element(displays_.begin(), displays_.end(), [](const Display& l, const Display& r) {
                                return l.bounds.x + l.bounds.width < r.bounds.x + r.bounds.width;
                              })->bounds;
    return {rightmost.x + rightmost.width, rightmost.y, w, h};
  }

  // A value of `s`: usual mostly, an edge now and then, and one beyond the
  // screen or refused seldom, when those are drawn at all.
  std::string draw_value(Draw& draw, const Setting& s) {
    const double roll = double(draw.below(100)) / 100;
    if (roll < 0.08 && !s.refused.empty() && !held_.refused_values) return draw.pick(s.refused);
    if (roll < 0.16 && !s.beyond.empty() && !held_.beyond_values) return draw.pick(s.beyond);
    if (roll < 0.35 && !s.edge.empty()) return draw.pick(s.edge);
    return draw.pick(s.usual);
  }

  // The default configuration with a third of the settings drawn anew, and
  // now and then the scrolling layout's narrowest column wider than its
  // widest. Every space is tiled from the start and the file is read again
  // on every change.
  void draw_configuration(Draw& draw) {
    config_ = with_setting(std::string(quarn_wm::config::default_config_text()), "settings", "default_disable", "false");
    for (const Setting& s : settings_table())
      if (draw.chance(0.33)) set_config(s, draw_value(draw, s));
    if (!held_.refused_values && draw.chance(0.08)) {
      set_config({"settings.layout.scrolling", "min_column_width_ratio", {}}, "0.8");
      set_config({"settings.layout.scrolling", "max_column_width_ratio", {}}, "0.4");
    }
    if (generation_ >= 4) {
      if (draw.chance(0.7)) draw_app_rules(draw);
      if (draw.chance(0.3)) set_config(kAutoAssign, draw.pick(kBools));
      if (draw.chance(0.3)) draw_workspace_rules(draw);
      if (draw.chance(0.4)) draw_display_override(draw);
    }
  }
  void set_config(const Setting& s, const std::string& value) {
    config_ = with_setting(std::move(config_), s.table, s.key, value);
    drawn_.push_back(s.path() + " = " + value);
    if (s.path() == "virtual_workspaces.default_workspace_count") workspaces_ = std::max(1, std::atoi(value.c_str()));
    if (s.path() == kAutoAssign.path()) auto_assign_ = value == "true";
  }

  // A workspace as a person names one in a rule: by index, mostly one
  // there is, now and then the count or far past it; or by name, one the
  // default names give, one made of digits (a name, not an index) or one
  // no workspace has.
  std::pair<std::optional<std::size_t>, std::optional<std::string>> draw_workspace(Draw& draw) const {
    if (draw.chance(0.6)) {
      const std::size_t index =
          draw.chance(0.8) ? draw.below(std::size_t(workspaces_)) : draw.chance(0.5) ? std::size_t(workspaces_) : 1000;
      return {index, std::nullopt};
    }
    return {std::nullopt, draw.pick(std::vector<std::string>{"first", "second", "Workspace 3", "2", "nowhere"})};
  }
  static std::string workspace_toml(const std::pair<std::optional<std::size_t>, std::optional<std::string>>& w) {
    return w.first ? std::to_string(*w.first) : "\"" + *w.second + "\"";
  }

  // Up to three application rules, each with one matcher (the bundle
  // identifier, in capitals now and then; the application's name or part
  // of it or more than it; a part of the windows' titles) and the effects
  // a person gives: a workspace, floating (placed and sized), focus.
  void draw_app_rules(Draw& draw) {
    rules_.clear();
    std::string list;
    for (int n = draw.between(0, 3); n > 0; --n) {
      AppRule rule;
      switch (draw.below(3)) {
        case 0:
          rule.matcher = "app_id";
          rule.value = draw.chance(0.5) ? "com.example.editor" : "com.example.viewer";
          if (draw.chance(0.2)) std::transform(rule.value.begin(), rule.value.end(), rule.value.begin(), ::toupper);
          break;
        case 1:
          rule.matcher = "app_name";
          rule.value = draw.pick(std::vector<std::string>{"Editor", "viewer", "Edit", "Viewer Pro"});
          break;
        default:
          rule.matcher = "title_substring";
          rule.value = draw.pick(std::vector<std::string>{"n1", "w"});
          break;
      }
      rule.toml = fmt::format("{} = \"{}\"", rule.matcher, rule.value);
      if (draw.chance(0.6)) {
        const auto workspace = draw_workspace(draw);
        std::tie(rule.index, rule.name) = workspace;
        rule.toml += ", workspace = " + workspace_toml(workspace);
      }
      const bool floating = draw.chance(0.3);
      if (floating) rule.toml += ", floating = true";
      if (floating && draw.chance(0.4))
        rule.toml += ", position = " + draw.pick(std::vector<std::string>{"{ x = 0.5, y = 0.5 }", "{ x = 0, y = 0 }",
                                                                       "{ x = 1, y = 1 }"});
      if (draw.chance(0.2))
        rule.toml += ", size = " + draw.pick(std::vector<std::string>{"{ w = 640.0 }", "{ w = 800.0, h = 600.0 }",
                                                                   "{ h = 300 }"});
      if (draw.chance(0.3)) rule.toml += ", focus = true";
      list += fmt::format("{}{{ {} }}", list.empty() ? "" : ", ", rule.toml);
      rules_.push_back(std::move(rule));
    }
    set_config({"virtual_workspaces", "app_rules", {}}, "[" + list + "]");
  }

  // One or two workspaces given a layout system of their own.
  void draw_workspace_rules(Draw& draw) {
    std::string list;
    for (int n = draw.between(1, 2); n > 0; --n) {
      const std::string mode = draw.pick(kModes);
      list += fmt::format("{}{{ workspace = {}, layout = {} }}", list.empty() ? "" : ", ",
                          workspace_toml(draw_workspace(draw)), mode);
    }
    set_config({"virtual_workspaces", "workspace_rules", {}}, "[" + list + "]");
  }

  // Outer or inner gaps, or column widths, of one display (one of the
  // desktop or one a later step adds, by its UUID), drawn as the table's
  // own are.
  void draw_display_override(Draw& draw) {
    const std::string uuid = display_uuid(draw.between(1, 3));
    const std::string group = draw.pick(std::vector<std::string>{
        "settings.layout.gaps.outer", "settings.layout.gaps.inner", "settings.layout.scrolling"});
    const std::string table = group == "settings.layout.scrolling"
                                  ? group + ".per_display." + uuid
                                  : "settings.layout.gaps.per_display." + uuid + group.substr(group.rfind('.'));
    for (const Setting& s : settings_table())
      if (s.table == group && (group != "settings.layout.scrolling" || std::string(s.key) == "column_width_ratio"))
        set_config({table.c_str(), s.key, {}}, draw_value(draw, s));
  }

  // ---- the window manager ----

  void write_config() {
    write_wm_config(home, config_);
    config_broken_ = false;
  }

  // VelmoraWM started, its log in a file of its own; not waited for.
  void launch(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--velmora-parent-pid", std::to_string(::getpid())};
    args.insert(args.end(), extra.begin(), extra.end());
    ++starts_;
    if (const char* records = std::getenv("VELMORA_SEQUENCE_RECORD")) {
      args.push_back("--record");
      args.push_back((path(records) / fmt::format("record-{}.ron", starts_)).string());
    }
    velmora::SpawnOptions o = options("VelmoraWM", args);
    const path log = dir / fmt::format("wm-{}.log", starts_);
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const char* filter = std::getenv("VELMORA_SEQUENCE_LOG");
    o.env_set.emplace_back("QUARN_LOG", filter ? filter : "warn");
    o.stdout_mode = velmora::Stdio::Null;
    o.stderr_mode = velmora::Stdio::Inherit;
    o.extra_fds = {{2, log_fd}};
    auto child = velmora::spawn(o);
    ::close(log_fd);
    ASSERT_TRUE(child) << child.error();
    wm_ = std::move(*child);
    log_ = log;
  }
  void start(const std::vector<std::string>& extra = {}) {
    launch(extra);
    if (HasFatalFailure()) return;
    rules_live_ = true;  // it reads config.toml as written, unchecked
    // Without a display (all removed before a restart) it is up but not
    // ready: it lays out nothing until one appears.
    const bool screens = !displays_.empty();
    const bool ready = soon([&] {
      auto doc = json::parse(read_file(status / "status.json"));
      return !wm_->try_wait() && doc && doc->is_object() && doc->find("ready") &&
             (doc->find("ready")->as_bool() || !screens) && doc->find("pid")->as_double() == wm_->pid();
    });
    ASSERT_TRUE(ready) << failure("VelmoraWM did not start");
  }

  // One request to the window manager through its Mach service; its `data`,
  // or none with the reason in `error`.
  std::optional<json::Value> request(const std::string& text, std::string* error = nullptr) const {
    velmora::testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.c_str());
    velmora::testing::ScopedEnv name("QUARN_BS_NAME", service.c_str());
    auto reply = quarn_client::send_request(text, std::nullopt, [](std::chrono::milliseconds) {});
    if (!reply) {
      if (error) *error = reply.error().text();
      return std::nullopt;
    }
    auto doc = json::parse(reply->substr(0, reply->find('\0')));
    if (!doc || !doc->find("data")) {
      if (error) *error = reply->substr(0, reply->find('\0'));
      return std::nullopt;
    }
    return *doc->find("data");
  }

  // quarn-cli run as a person types it: it ends by itself with 0, or with 1
  // and a message saying what was wrong.
  velmora::Output person_types(std::vector<std::string> args) {
    std::string line = "quarn-cli";
    for (const std::string& a : args) line += " " + a;
    log_step(line);
    velmora::Output out = cli(std::move(args));
    EXPECT_TRUE(out.status.signal == 0 && (out.status.code == 0 || (out.status.code == 1 && !out.stderr_text.empty())))
        << failure(line + ": " + out.status.describe() + "\n" + out.stdout_text + out.stderr_text);
    return out;
  }
  json::Value desktop(const std::string& line) {
    log_step(line);
    return ask(wm_->pid(), line);
  }
  void log_step(const std::string& text) { steps_.push_back(fmt::format("{}. {}", step_no_, text)); }

  // ---- the steps ----

  enum class Kind {
    open_window, close_window, focus_window, move_window_to_workspace, create_workspace, switch_workspace,
    set_layout, layout_command, drag_onto_window, drag_and_cancel, edit_config_file, config_set,
    save_and_load_layout, restart, add_display, remove_display, move_window_to_display, resize_by_hand,
    // generation 2
    minimize_window, hide_app, activate_app, quit_app, display_command, toggle_space_activated, mission_control,
    // generation 3
    switch_system_space,
  };

  void step(Draw& draw) {
    struct Weighted {
      Kind kind;
      int weight;
    };
    std::vector<Weighted> kinds = {
        {Kind::open_window, 8},     {Kind::close_window, 5},        {Kind::focus_window, 6},
        {Kind::move_window_to_workspace, 8}, {Kind::switch_workspace, 10}, {Kind::set_layout, 7},
        {Kind::layout_command, 10}, {Kind::drag_onto_window, 4},    {Kind::edit_config_file, 3},
        {Kind::config_set, 5},      {Kind::save_and_load_layout, 4}, {Kind::add_display, 2},
        {Kind::remove_display, 2},  {Kind::move_window_to_display, 3}, {Kind::resize_by_hand, 3},
        {Kind::create_workspace, 4},
    };
    if (!held_.drag_cancel) kinds.push_back({Kind::drag_and_cancel, 3});
    if (!held_.restart) kinds.push_back({Kind::restart, 1});
    if (generation_ >= 2)
      kinds.insert(kinds.end(), {{Kind::minimize_window, 3}, {Kind::activate_app, 2}, {Kind::quit_app, 1},
                                 {Kind::display_command, 4}, {Kind::toggle_space_activated, 1},
                                 {Kind::mission_control, 1}});
    if (generation_ >= 2 && !held_.hide_app) kinds.push_back({Kind::hide_app, 2});
    if (generation_ >= 3) kinds.push_back({Kind::switch_system_space, 4});
    int total = 0;
    for (const Weighted& k : kinds) total += k.weight;
    int roll = int(draw.below(std::size_t(total)));
    Kind kind = kinds.front().kind;
    for (const Weighted& k : kinds)
      if ((roll -= k.weight) < 0) {
        kind = k.kind;
        break;
      }
    perform(kind, draw);
  }

  std::string window_arg(const AppWindow& w) const { return fmt::format(R"({{"pid":{},"idx":{}}})", w.pid, w.id); }
  std::string workspace_index(Draw& draw) const { return std::to_string(draw.below(std::size_t(workspaces_ + 1))); }
  std::string direction(Draw& draw) const { return draw.pick(std::vector<std::string>{"left", "right", "up", "down"}); }

  void perform(Kind kind, Draw& draw) {
    switch (kind) {
      case Kind::open_window: {
        if (generation_ >= 2 && apps_.empty()) return launch_app();
        const int pid = generation_ >= 2 ? draw.pick(apps_).pid : draw.chance(0.5) ? kEditor : kViewer;
        const Display* shown_on = displays_.empty() ? nullptr : &draw.pick(displays_);
        const CGRect on = shown_on ? shown_on->bounds : CGRect{0, 0, 1440, 900};
        const int x = draw.between(0, 400), y = draw.between(30, 300);
        const int width = draw.between(200, 700), height = draw.between(150, 500);
        const json::Value answer = desktop(fmt::format(R"({{"id":2,"cmd":"open","pid":{},"frame":[{},{},{},{}],"title":"n{}"}})",
                                                       pid, on.x + x, on.y + y, width, height, step_no_));
        ASSERT_TRUE(answer.find("window")) << failure(json::write(answer));
        const double id = wm_e2e::num(*answer.find("window"));
        windows_.push_back({id, pid});
        if (generation_ >= 4 && shown_on) expect_ruled(id, pid, fmt::format("n{}", step_no_), shown_on->uuid);
        opened_.insert(id);
        break;
      }
      case Kind::close_window: {
        if (windows_.empty()) return perform(Kind::open_window, draw);
        const std::size_t at = draw.below(windows_.size());
        const AppWindow w = windows_[at];
        if (draw.chance(0.5))
          person_types({"execute", "window", "close", "--window-id", fmt::format("{}", w.id)});
        else
          desktop(fmt::format(R"({{"id":3,"cmd":"close","window":{}}})", w.id));
        windows_.erase(windows_.begin() + std::ptrdiff_t(at));
        minimized_.erase(w.id);
        break;
      }
      case Kind::focus_window:
        if (!windows_.empty() && draw.chance(0.6))
          person_types({"execute", "window", "focus", "--window-id", window_arg(draw.pick(windows_))});
        else if (draw.chance(0.5))
          person_types({"execute", "window", "focus", direction(draw)});
        else
          person_types({"execute", "window", draw.chance(0.5) ? "next" : "prev"});
        break;
      case Kind::move_window_to_workspace: {
        std::vector<std::string> args = {"execute", "workspace", "move-window", workspace_index(draw)};
        if (!windows_.empty() && draw.chance(0.5)) args.push_back(fmt::format("{}", draw.pick(windows_).id));
        if (draw.chance(0.3)) args.push_back("--follow");
        person_types(args);
        break;
      }
      case Kind::create_workspace:
        person_types({"execute", "workspace", "create"});
        ++workspaces_;
        break;
      case Kind::switch_workspace:
        switch (draw.below(4)) {
          case 0: person_types({"execute", "workspace", "switch", workspace_index(draw)}); break;
          case 1: person_types({"execute", "workspace", "next", draw.pick(kBools)}); break;
          case 2: person_types({"execute", "workspace", "prev"}); break;
          default: person_types({"execute", "workspace", "last"}); break;
        }
        break;
      case Kind::set_layout: {
        std::string mode = draw.pick(kModes);
        mode = mode.substr(1, mode.size() - 2);
        if (draw.chance(0.3))
          person_types({"execute", "workspace", "set-layout", "--workspace-id", workspace_index(draw), mode});
        else
          person_types({"execute", "workspace", "set-layout", mode});
        break;
      }
      case Kind::layout_command: {
        const std::vector<std::vector<std::string>> commands = {
            {"layout", "toggle-stack"}, {"layout", "toggle-orientation"}, {"layout", "move-node", direction(draw)},
            {"layout", "join-window", direction(draw)}, {"layout", "unjoin"}, {"layout", "ascend"},
            {"layout", "descend"}, {"layout", "adjust-master-ratio", "--", draw.chance(0.5) ? "0.1" : "-0.2"},
            {"layout", "adjust-master-count", "--", draw.chance(0.5) ? "1" : "-1"}, {"layout", "promote-to-master"},
            {"layout", "swap-master-stack"}, {"layout", "scroll-strip", "--", draw.chance(0.5) ? "1.0" : "-0.5"},
            {"layout", "snap-strip"}, {"layout", "center-selection"}, {"window", "resize-grow"},
            {"window", "resize-shrink"}, {"window", "resize-by", draw.chance(0.5) ? "--amount=0.1" : "--amount=-0.1"},
            {"window", "toggle-float"}, {"window", "toggle-fullscreen"}, {"window", "toggle-fullscreen-within-gaps"},
            {"layout", "consume-or-expel-window", direction(draw)},
        };
        std::vector<std::string> args = draw.pick(commands);
        args.insert(args.begin(), "execute");
        person_types(args);
        break;
      }
      case Kind::drag_onto_window:
      case Kind::drag_and_cancel:
        drag(draw, kind == Kind::drag_and_cancel);
        break;
      case Kind::edit_config_file: {
        if (generation_ >= 4 && draw.chance(0.25)) {
          // The rules and the overrides of single displays, edited. Whether
          // the window manager takes the new rules in (an edit that does not
          // validate leaves the running ones) is not followed until it starts
          // again.
          switch (draw.below(4)) {
            case 0: draw_app_rules(draw), rules_live_ = false; break;
            case 1: set_config(kAutoAssign, auto_assign_ ? "false" : "true"), rules_live_ = false; break;
            case 2: draw_workspace_rules(draw); break;
            default: draw_display_override(draw); break;
          }
          log_step("config.toml: " + drawn_.back());
          write_config();
        } else if (draw.chance(0.1)) {
          log_step("config.toml written with a syntax error");
          write_wm_config(home, config_ + "\n[settings\n");
          config_broken_ = true;
        } else {
          const Setting& s = draw.pick(settings_table());
          set_config(s, draw_value(draw, s));
          log_step("config.toml: " + drawn_.back());
          write_config();
        }
        if (draw.chance(0.4)) person_types({"execute", "config", "reload"});
        break;
      }
      case Kind::config_set: {
        const Setting& s = draw.pick(settings_table());
        // A value that begins with "-" is one only after "--".
        person_types({"execute", "config", "set", "--", s.path(), draw_value(draw, s)});
        break;
      }
      case Kind::save_and_load_layout: {
        const path file = dir / fmt::format("saved-{}.ron", draw.below(3));
        if (draw.chance(0.5) || !std::filesystem::exists(file))
          person_types({"execute", "save-layout", file.string()});
        else
          person_types({"execute", "load-layout", file.string(), "--scope", draw.chance(0.5) ? "workspace" : "space"});
        break;
      }
      case Kind::restart:
        restart();
        break;
      case Kind::add_display: {
        Display d{0, display_uuid(++uuids_), {}};
        if (generation_ >= 4) {
          d.bounds = arranged_display(draw);
        } else {
          const Display last = displays_.empty() ? Display{} : displays_.back();
          const double width = draw.pick(std::vector<double>{1280, 1440, 1920});
          d.bounds = {last.bounds.x + last.bounds.width, last.bounds.y, width, 900};
        }
        // Its display and space numbers are new to the session, as the
        // system's are: the desktop written out at a restart does not carry
        // the numbers of displays removed before it, which it would hand out again.
        const int fresh = 100 + uuids_;
        std::string spaces = fmt::format(R"({{"id":{}}})", fresh);
        if (generation_ >= 3) {
          d.spaces = {fresh, fresh + 1000};
          spaces += fmt::format(R"(,{{"id":{}}})", fresh + 1000);
        }
        const json::Value answer = desktop(
            fmt::format(R"({{"id":{},"cmd":"add_display","uuid":"{}","bounds":[{},{},{},{}],"spaces":[{}]}})", fresh,
                        d.uuid, d.bounds.x, d.bounds.y, d.bounds.width, d.bounds.height, spaces));
        ASSERT_TRUE(answer.find("display")) << failure(json::write(answer));
        d.id = wm_e2e::num(*answer.find("display"));
        displays_.push_back(d);
        break;
      }
      case Kind::remove_display: {
        // The last display goes now and then, when the desktop has one.
        if (displays_.size() < 2 && !draw.chance(0.2)) return perform(Kind::add_display, draw);
        if (displays_.empty()) return perform(Kind::add_display, draw);
        const std::size_t at = draw.below(displays_.size());
        desktop(fmt::format(R"({{"id":5,"cmd":"remove_display","display":{}}})", displays_[at].id));
        displays_.erase(displays_.begin() + std::ptrdiff_t(at));
        break;
      }
      case Kind::move_window_to_display: {
        std::vector<std::string> args = {"execute", "display", "move-window"};
        if (draw.chance(0.5)) {
          args.insert(args.end(), {"--direction", direction(draw)});
        } else {
          args.insert(args.end(), {"--index", std::to_string(draw.below(3))});
        }
        if (!windows_.empty() && draw.chance(0.5)) args.insert(args.end(), {"--window-id", fmt::format("{}", draw.pick(windows_).id)});
        person_types(args);
        break;
      }
      case Kind::resize_by_hand: {
        // (A window its application moves without resizing it stays where
        // it was put: the window manager lays out again on a new size only.)
        if (windows_.empty()) return perform(Kind::open_window, draw);
        const AppWindow& w = draw.pick(windows_);
        const int width = draw.between(100, 1000), height = draw.between(100, 700);
        desktop(fmt::format(R"({{"id":6,"cmd":"resize","window":{},"width":{},"height":{}}})", w.id, width, height));
        break;
      }
      case Kind::minimize_window: {
        if (!minimized_.empty() && draw.chance(0.5)) {
          const double id = draw.pick(std::vector<double>(minimized_.begin(), minimized_.end()));
          desktop(fmt::format(R"({{"id":9,"cmd":"unminimize","window":{}}})", id));
          minimized_.erase(id);
        } else {
          std::vector<double> shown;
          for (const AppWindow& w : windows_)
            if (!minimized_.contains(w.id)) shown.push_back(w.id);
          if (shown.empty()) return perform(Kind::open_window, draw);
          const double id = draw.pick(shown);
          desktop(fmt::format(R"({{"id":9,"cmd":"minimize","window":{}}})", id));
          minimized_.insert(id);
        }
        break;
      }
      case Kind::hide_app: {
        if (apps_.empty()) return launch_app();
        App& app = apps_[draw.below(apps_.size())];
        app.hidden = !app.hidden;
        desktop(fmt::format(R"({{"id":10,"cmd":"{}","pid":{}}})", app.hidden ? "hide" : "unhide", app.pid));
        break;
      }
      case Kind::activate_app:
        if (apps_.empty()) return launch_app();
        desktop(fmt::format(R"({{"id":11,"cmd":"activate","pid":{}}})", draw.pick(apps_).pid));
        break;
      case Kind::quit_app: {
        if (apps_.size() < 2 && !draw.chance(0.3)) return launch_app();
        if (apps_.empty()) return launch_app();
        const std::size_t at = draw.below(apps_.size());
        const int pid = apps_[at].pid;
        desktop(fmt::format(R"({{"id":12,"cmd":"quit","pid":{}}})", pid));
        apps_.erase(apps_.begin() + std::ptrdiff_t(at));
        std::erase_if(windows_, [&](const AppWindow& w) {
          if (w.pid != pid) return false;
          minimized_.erase(w.id);
          return true;
        });
        break;
      }
      case Kind::display_command: {
        const std::vector<std::string> verbs = {"focus", "move-workspace", "move-mouse"};
        std::vector<std::string> args = {"execute", "display", draw.pick(verbs)};
        switch (draw.below(3)) {
          case 0: args.insert(args.end(), {"--direction", direction(draw)}); break;
          case 1: args.insert(args.end(), {"--index", std::to_string(draw.below(3))}); break;
          default:
            args.insert(args.end(),
                        {"--uuid", displays_.empty() ? display_uuid(1) : draw.pick(displays_).uuid});
            break;
        }
        if (args[2] == "move-workspace" && draw.chance(0.3)) args.push_back("--wrap-around");
        person_types(args);
        break;
      }
      case Kind::toggle_space_activated:
        // Given back at once now and then; else at a later step of its kind.
        person_types({"execute", "space", "toggle-activated"});
        if (draw.chance(0.5)) person_types({"execute", "space", "toggle-activated"});
        break;
      case Kind::switch_system_space: {
        std::vector<const Display*> with_spaces;
        for (const Display& d : displays_)
          if (d.spaces.size() > 1) with_spaces.push_back(&d);
        if (with_spaces.empty()) return perform(Kind::switch_workspace, draw);
        if (draw.chance(0.3)) {
          person_types({"execute", "space", "switch", direction(draw)});
        } else {
          // The system's own switch (a swipe, Mission Control), to either
          // space of the display, the one shown too.
          const Display& d = *draw.pick(with_spaces);
          desktop(fmt::format(R"({{"id":14,"cmd":"switch_space","display":{},"space":{}}})", d.id, draw.pick(d.spaces)));
        }
        break;
      }
      case Kind::mission_control:
        person_types({"execute", "mission-control", draw.chance(0.5) ? "show-all" : "show-current"});
        person_types({"execute", "mission-control", "dismiss"});
        break;
    }
  }

  // An application launched again (a new process, without windows) in
  // place of one that quit, or the first of a desktop left without any.
  void launch_app() {
    App app{next_pid_++, "com.example.editor", "Editor"};
    if (std::any_of(apps_.begin(), apps_.end(), [&](const App& a) { return a.bundle == app.bundle; }))
      app.bundle = "com.example.viewer", app.name = "Viewer";
    const json::Value answer = desktop(fmt::format(R"({{"id":13,"cmd":"launch","pid":{},"bundleId":"{}","name":"{}"}})",
                                                   app.pid, app.bundle, app.name));
    ASSERT_TRUE(answer.find("pid")) << failure(json::write(answer));
    app.pid = int(wm_e2e::num(*answer.find("pid")));
    apps_.push_back(app);
  }

  // The workspace a window just opened is to be on, when that is certain:
  // the rules the window manager runs are those of config.toml, they send
  // windows to workspaces, exactly one matches the window and it names a
  // workspace, the window's application is not hidden, and the window's
  // number is new to the session (one handed out again could take the place
  // a layout loaded kept for the window of that number).
  void expect_ruled(double id, int pid, const std::string& title, const std::string& display) {
    ruled_.reset();
    const auto app = std::find_if(apps_.begin(), apps_.end(), [&](const App& a) { return a.pid == pid; });
    if (!rules_live_ || !auto_assign_ || app == apps_.end() || app->hidden || opened_.contains(id)) return;
    const AppRule* only = nullptr;
    for (const AppRule& r : rules_)
      if (r.matches(*app, title)) {
        if (only) return;
        only = &r;
      }
    if (only && (only->index || only->name)) ruled_ = {id, display, *only};
  }
  // A window a rule sent to a workspace is on it, once the window manager
  // lists it: on the display it lists it on, the workspace of that index
  // or name, when that display has one (a rule naming none leaves the
  // window where it would go without it).
  void check_ruled(const Observed& seen) {
    const std::optional<Ruled> ruled = std::exchange(ruled_, std::nullopt);
    if (!ruled) return;
    // A space switched off takes in no window.
    for (const DisplayLayout& d : seen.displays)
      if (d.uuid == ruled->display && !d.managed) return;
    std::string uuid, at;
    std::vector<std::pair<std::string, std::string>> listed;  // id and name, in order
    const bool found = soon([&] {
      auto displays = request(R"("get_displays")");
      if (!displays || !displays->is_array()) return false;
      for (const json::Value& d : displays->as_array()) {
        auto list = request(fmt::format(R"({{"get_workspaces_for_display":{{"display_uuid":"{}"}}}})",
                                        d.find("uuid")->as_string()));
        if (!list || !list->is_array()) continue;
        for (const json::Value& ws : list->as_array())
          for (const json::Value& w : ws.find("windows")->as_array())
            if (wm_e2e::num(*w.find("id")->find("idx")) == ruled->window) {
              uuid = d.find("uuid")->as_string(), at = ws.find("id")->as_string();
              listed.clear();
              for (const json::Value& each : list->as_array())
                listed.emplace_back(each.find("id")->as_string(), each.find("name")->as_string());
              return true;
            }
      }
      return false;
    });
    if (!found) return;  // not taken in (yet): the restart's check covers it
    for (const DisplayLayout& d : seen.displays)
      if (d.uuid == uuid && !d.managed) return;
    std::optional<std::string> target;
    if (ruled->rule.index && *ruled->rule.index < listed.size()) target = listed[*ruled->rule.index].first;
    if (ruled->rule.name)
      for (const auto& [id, name] : listed)
        if (name == *ruled->rule.name && !target) target = id;
    if (!target) return;
    std::string names;
    for (const auto& [id, name] : listed) names += fmt::format(" {}={}", id, name);
    EXPECT_EQ(at, *target) << failure(fmt::format("window {} opened under the rule {{ {} }} is on workspace {} of display {}, "
                                                  "not on {} (its workspaces:{})",
                                                  ruled->window, ruled->rule.toml, at, uuid, *target, names));
  }

  // A tiled window dragged with the drag key held onto another window of
  // its workspace and let go there; or, with `cancel`, the drag settings
  // changed halfway (which ends the drag) before the button is let go.
  void drag(Draw& draw, bool cancel) {
    const Observed seen = observe();
    std::vector<std::pair<double, CGRect>> tiled;
    for (const DisplayLayout& d : seen.displays)
      for (const TiledWindow& w : d.tiled)
        if (auto r = seen.shown.find(w.id); r != seen.shown.end() && inside(r->second, d.frame))
          tiled.emplace_back(w.id, r->second);
    if (tiled.size() < 2) return perform(Kind::focus_window, draw);
    const auto& [from_id, from] = tiled[draw.below(tiled.size())];
    const auto& [to_id, to] = tiled[draw.below(tiled.size())];
    log_step(fmt::format("drag {} onto {}{}", from_id, to_id, cancel ? ", cancelled halfway" : ""));
    constexpr int kFnKey = 63;
    const double x0 = from.x + from.width / 2, y0 = from.y + from.height / 2;
    const double x1 = to.x + to.width / 2, y1 = to.y + to.height / 2;
    ask(wm_->pid(), fmt::format(R"({{"id":7,"cmd":"key","keyCode":{},"down":true}})", kFnKey));
    ask(wm_->pid(), fmt::format(R"({{"id":7,"cmd":"mouse","action":"down","x":{},"y":{}}})", x0, y0));
    for (int i = 1; i <= 4; ++i) {
      ask(wm_->pid(), fmt::format(R"({{"id":7,"cmd":"mouse","action":"move","x":{},"y":{}}})", x0 + (x1 - x0) * i / 4,
                                  y0 + (y1 - y0) * i / 4));
      if (cancel && i == 2)
        person_types({"execute", "config", "set", "settings.drag_drop.drop_zone_fraction", draw.chance(0.5) ? "0.3" : "0.2"});
    }
    ask(wm_->pid(), fmt::format(R"({{"id":7,"cmd":"mouse","action":"up","x":{},"y":{}}})", x1, y1));
    ask(wm_->pid(), fmt::format(R"({{"id":7,"cmd":"key","keyCode":{},"down":false}})", kFnKey));
  }

  // The window manager saved, stopped and started again from its layout
  // file: each window is back in the workspace of the display it was in.
  // A display added or removed just before is not taken in at once (the
  // window manager waits for the displays to settle, a second or so, and
  // meanwhile lists and saves the displays it knew, a removed one with its
  // workspaces): what is compared, and saved, is the state once it lists the
  // desktop's displays.
  void restart() {
    std::set<std::string> shown_uuids, listed;
    for (const Display& d : displays_) shown_uuids.insert(d.uuid);
    // A space switched off is managed again after the restart (the switch
    // lives as long as the process), and takes in the windows that came
    // to it meanwhile: its display is not compared.
    std::set<std::string> switched_off;
    for (const DisplayLayout& d : observe().displays)
      if (!d.managed) switched_off.insert(d.uuid);
    // A window on a system space no display shows is out of sight of the
    // new window manager until that space is shown again.
    const std::set<double> unseen = on_spaces_not_shown();
    auto seen = [&](std::map<double, std::string> m) {
      std::erase_if(m, [&](const auto& entry) { return unseen.contains(entry.first); });
      return m;
    };
    // Nor does it take in a window opened while the displays are in flux
    // before they have settled, even when the display added was removed
    // again and the listed displays are the desktop's all along: the state
    // compared is the one once it lists every window the desktop shows.
    std::map<double, std::string> before, last;
    std::set<double> unknown;
    const bool current = soon([&] {
      listed = listed_displays();
      before = seen(assignments(switched_off));
      unknown = shown_windows(switched_off);
      std::erase_if(unknown, [&](double id) { return before.contains(id); });
      const bool same = before == last;
      last = before;
      return listed == shown_uuids && unknown.empty() && same;
    });
    ASSERT_TRUE(current) << failure(
        fmt::format("before the restart VelmoraWM lists the displays {} of the desktop's {}, and not the windows {} it shows",
                    fmt::join(listed, ", "), fmt::join(shown_uuids, ", "), fmt::join(unknown, ", ")));
    person_types({"execute", "save-layout", "--master"});
    const std::string kept_desktop = desktop_now();
    log_step("VelmoraWM stopped and started with --restore");
    wm_->stop();
    // The desktop outlives the window manager: the new one finds its
    // displays and windows as they were (the simulated desktop lives in the
    // window manager's process and starts from its scenario file).
    std::ofstream(dir / "desktop.json") << kept_desktop;
    if (config_broken_) {
      // A configuration file that does not read ends the start, with the
      // reason; the person mends it and starts again.
      launch({"--restore"});
      if (HasFatalFailure()) return;
      const std::optional<velmora::ExitStatus> ended = wm_->wait_for(10s);
      ASSERT_TRUE(ended) << failure("VelmoraWM starts with a config.toml that does not read");
      EXPECT_EQ(ended->code, 2) << failure(ended->describe());
      EXPECT_NE(read_file(log_).find("Could not load configuration at "), std::string::npos) << failure("no reason given");
      wm_.reset();
      log_step("config.toml mended");
      write_config();
    }
    start({"--restore"});
    if (HasFatalFailure()) return;
    std::map<double, std::string> after;
    const bool kept = soon([&] { return (after = seen(assignments(switched_off))) == before; });
    EXPECT_TRUE(kept) << failure(fmt::format("windows moved across the restart:\nbefore {}\nafter  {}\ndesktop kept: {}",
                                             text_of(before), text_of(after), kept_desktop));
  }
  // The desktop as it is, as a scenario: its displays with their spaces,
  // the applications' windows back to front where they are and on the
  // spaces they are on (a window parked off its display stays on the
  // display's space), and the front application.
  std::string desktop_now() const {
    std::string shown_displays, windows;
    const json::Value listed = ask(wm_->pid(), R"({"id":8,"cmd":"displays"})");
    if (const json::Value* list = listed.find("displays"))
      for (const json::Value& d : list->as_array()) {
        const CGRect b = wm_e2e::rect_of(*d.find("bounds"));
        shown_displays += fmt::format(
            R"({}{{"id": {}, "uuid": "{}", "bounds": [{}, {}, {}, {}], "spaces": {}, "currentSpace": {}}})",
            shown_displays.empty() ? "" : ", ", wm_e2e::num(*d.find("id")), d.find("uuid")->as_string(), b.x, b.y,
            b.width, b.height, json::write(*d.find("spaces")), wm_e2e::num(*d.find("currentSpace")));
      }
    const json::Value all = ask(wm_->pid(), R"({"id":8,"cmd":"windows"})");
    if (const json::Value* list = all.find("windows"))
      for (auto w = list->as_array().rbegin(); w != list->as_array().rend(); ++w) {
        const int pid = int(wm_e2e::num(*w->find("pid")));
        if (std::none_of(apps_.begin(), apps_.end(), [&](const App& a) { return a.pid == pid; })) continue;
        const CGRect f = wm_e2e::rect_of(*w->find("frame"));
        windows += fmt::format(
            R"({}{{"id": {}, "pid": {}, "frame": [{}, {}, {}, {}], "title": {}, "spaces": {}, "minimized": {}}})",
            windows.empty() ? "" : ", ", wm_e2e::num(*w->find("id")), pid, f.x, f.y, f.width, f.height,
            json::write(*w->find("title")), spaces_of(*w), w->find("minimized")->as_bool());
      }
    const json::Value apps = ask(wm_->pid(), R"({"id":8,"cmd":"apps"})");
    const double front = apps.find("frontPid") ? wm_e2e::num(*apps.find("frontPid")) : kEditor;
    // Hidden as the desktop has it: bringing a window of a hidden
    // application forward shows the application.
    std::set<int> hidden;
    if (const json::Value* list = apps.find("apps"))
      for (const json::Value& a : list->as_array())
        if (a.find("hidden")->as_bool()) hidden.insert(int(wm_e2e::num(*a.find("pid"))));
    std::string running;
    for (const App& a : apps_)
      running += fmt::format(R"({}{{"pid": {}, "bundleId": "{}", "name": "{}"{}}})", running.empty() ? "" : ",\n           ",
                             a.pid, a.bundle, a.name, hidden.contains(a.pid) ? R"(, "hidden": true)" : "");
    return fmt::format(R"({{"displays": [{}],
  "apps": [{}],
  "windows": [{}], "frontPid": {}}})",
                       shown_displays, running, windows, front);
  }
  // The desktop's windows that lie only on system spaces no display shows.
  std::set<double> on_spaces_not_shown() const {
    std::set<double> shown_spaces, out;
    const json::Value listed = ask(wm_->pid(), R"({"id":8,"cmd":"displays"})");
    if (const json::Value* list = listed.find("displays"))
      for (const json::Value& d : list->as_array()) shown_spaces.insert(wm_e2e::num(*d.find("currentSpace")));
    const json::Value all = ask(wm_->pid(), R"({"id":8,"cmd":"windows"})");
    if (const json::Value* list = all.find("windows"))
      for (const json::Value& w : list->as_array()) {
        const auto& spaces = w.find("spaces")->as_array();
        if (!spaces.empty() && std::none_of(spaces.begin(), spaces.end(), [&](const json::Value& s) {
              return shown_spaces.contains(wm_e2e::num(s));
            }))
          out.insert(wm_e2e::num(*w.find("id")));
      }
    return out;
  }
  // The applications' windows the desktop shows (ordered in, on a space a
  // display shows), but those of the displays in `leave_out`.
  std::set<double> shown_windows(const std::set<std::string>& leave_out) const {
    std::set<double> left_out_spaces, out;
    const json::Value listed = ask(wm_->pid(), R"({"id":8,"cmd":"displays"})");
    if (const json::Value* list = listed.find("displays"))
      for (const json::Value& d : list->as_array())
        if (leave_out.contains(d.find("uuid")->as_string()))
          for (const json::Value& s : d.find("spaces")->as_array()) left_out_spaces.insert(wm_e2e::num(*s.find("id")));
    const json::Value all = ask(wm_->pid(), R"({"id":8,"cmd":"windows"})");
    if (const json::Value* list = all.find("windows"))
      for (const json::Value& w : list->as_array()) {
        const int pid = int(wm_e2e::num(*w.find("pid")));
        const auto& spaces = w.find("spaces")->as_array();
        if (w.find("onScreen")->as_bool() && std::any_of(apps_.begin(), apps_.end(), [&](const App& a) { return a.pid == pid; }) &&
            std::none_of(spaces.begin(), spaces.end(), [&](const json::Value& s) { return left_out_spaces.contains(wm_e2e::num(s)); }))
          out.insert(wm_e2e::num(*w.find("id")));
      }
    return out;
  }
  // The spaces a listed window is on, as a scenario gives them (a window
  // that no display shows is on none).
  static std::string spaces_of(const json::Value& window) {
    std::string t;
    for (const json::Value& s : window.find("spaces")->as_array())
      if (wm_e2e::num(s) > 0) t += fmt::format("{}{}", t.empty() ? "" : ", ", wm_e2e::num(s));
    return "[" + t + "]";
  }
  // The displays the window manager lists, by uuid.
  std::set<std::string> listed_displays() const {
    std::set<std::string> out;
    if (auto displays = request(R"("get_displays")"); displays && displays->is_array())
      for (const json::Value& d : displays->as_array()) out.insert(d.find("uuid")->as_string());
    return out;
  }
  // Each window the window manager lists, with its display and workspace.
  // Those of the displays in `leave_out` are left out.
  std::map<double, std::string> assignments(const std::set<std::string>& leave_out = {}) const {
    std::map<double, std::string> out;
    auto displays = request(R"("get_displays")");
    if (!displays || !displays->is_array()) return out;
    for (const json::Value& d : displays->as_array()) {
      const std::string uuid = d.find("uuid")->as_string();
      if (leave_out.contains(uuid)) continue;
      auto list = request(fmt::format(R"({{"get_workspaces_for_display":{{"display_uuid":"{}"}}}})", uuid));
      if (!list || !list->is_array()) continue;
      for (const json::Value& ws : list->as_array())
        for (const json::Value& w : ws.find("windows")->as_array())
          out[wm_e2e::num(*w.find("id")->find("idx"))] = fmt::format("{}/{}", uuid.substr(uuid.size() - 4), wm_e2e::num(*ws.find("index")));
    }
    return out;
  }
  static std::string text_of(const std::map<double, std::string>& m) {
    std::string t;
    for (const auto& [id, where] : m) t += fmt::format("{}:{} ", id, where);
    return t;
  }

  // ---- the checks ----

  // The displays, their active workspaces' tiled windows and the desktop's
  // frames; `error` says why they could not be read.
  Observed observe(std::string* error = nullptr) const {
    Observed o;
    auto displays = request(R"("get_displays")", error);
    if (!displays || !displays->is_array()) return o;
    for (const json::Value& d : displays->as_array()) {
      DisplayLayout layout{d.find("uuid")->as_string(), "", wm_e2e::frame_of(*d.find("frame")), {}};
      if (const json::Value* active = d.find("is_active_space"); active && active->is_bool())
        layout.managed = active->as_bool();
      auto state = request(
          fmt::format(R"({{"get_layout_state_for_display":{{"display_uuid":"{}","workspace_id":null}}}})", layout.uuid));
      if (state && state->is_object()) {
        layout.mode = state->find("mode")->as_string();
        std::map<double, TiledWindow> in_tree;
        collect_tiled(*state->find("container_tree"), {}, false, in_tree);
        for (const json::Value& w : state->find("tiled_windows")->as_array()) {
          const double id = wm_e2e::num(*w.find("idx"));
          layout.tiled.push_back(in_tree.contains(id) ? in_tree[id] : TiledWindow{id, {}, false});
        }
      }
      o.displays.push_back(std::move(layout));
    }
    for (const ListedWindow& l : listed_windows(wm_->pid()))
      if (l.pid != wm_->pid() && l.on_screen && l.frame.size() == 4) o.shown[l.id] = {l.frame[0], l.frame[1], l.frame[2], l.frame[3]};
    return o;
  }

  // After each step: the window manager answers, its tiled windows settle
  // where the checks want them (the same frames seen twice in a row), and
  // the layout saves.
  void check(const std::string& when) {
    if (!wm_) return;
    if (auto ended = wm_->try_wait()) {
      ADD_FAILURE() << failure(fmt::format("VelmoraWM ended after {}: {}", when, ended->describe()));
      wm_.reset();
      return;
    }
    std::string error;
    Observed before, last, now;
    std::vector<std::string> wrong;
    bool answered = false;
    int polls = 0;
    const bool settled = eventually(
        [&] {
          ++polls;
          // Why this attempt went unanswered, not an earlier one (a window
          // manager started without a display answers only once it is up).
          error.clear();
          now = observe(&error);
          if (now.displays.empty() && !error.empty()) return false;
          answered = true;
          wrong = violations(now);
          const bool same = now.shown == last.shown && now.text() == last.text();
          before = std::exchange(last, now);
          return wrong.empty() && same;
        },
        std::chrono::seconds(10));
    if (!answered) {
      ADD_FAILURE() << failure(fmt::format("VelmoraWM does not answer after {}: {}", when, error));
      return;
    }
    if (!settled) {
      std::string text =
          wrong.empty() ? fmt::format("the windows do not settle ({} polls)\n{}", polls, changes(before, now)) : "";
      for (const std::string& w : wrong) text += w + "\n";
      ADD_FAILURE() << failure(fmt::format("after {}:\n{}{}", when, text, now.text()));
      return;
    }
    if (std::getenv("VELMORA_SEQUENCE_TRACE")) std::printf("after %s (%s):\n%s", when.c_str(), steps_.empty() ? "" : steps_.back().c_str(), now.text().c_str());
    check_ruled(now);
    const velmora::Output saved = cli({"execute", "save-layout", (dir / "check.ron").string()});
    EXPECT_EQ(saved.status.code, 0) << failure(fmt::format("save-layout fails after {}: {}{}", when,
                                                           saved.status.describe(), saved.stderr_text));
  }

  // What a failure prints: how to replay it, the configuration drawn, the
  // steps and the end of the window manager's log.
  std::string failure(const std::string& what) const {
    std::string t = fmt::format("{}\nreplay: VELMORA_SEQUENCE_SEED={} VELMORA_SEQUENCE_STEPS={}{}\n", what, seed_, step_no_,
                              generation_ == kNewestGeneration
                                  ? std::string()
                                  : fmt::format(" VELMORA_SEQUENCE_GENERATION={}", generation_));
    t += "configuration:\n";
    for (const std::string& s : drawn_) t += "  " + s + "\n";
    t += "desktop: " + desk + "\nsteps:\n";
    for (const std::string& s : steps_) t += "  " + s + "\n";
    std::string log = read_file(log_);
    if (log.size() > 3000 && !std::getenv("VELMORA_SEQUENCE_LOG")) log = "..." + log.substr(log.size() - 3000);
    return t + "VelmoraWM's log:\n" + log;
  }

  std::uint64_t seed_ = 0;
  HeldBack held_{};
  std::vector<Display> displays_;
  std::vector<AppWindow> windows_;
  std::set<double> minimized_;  // windows_ minimized on the desktop
  std::vector<App> apps_ = {{kEditor, "com.example.editor", "Editor"}, {kViewer, "com.example.viewer", "Viewer"}};
  int next_pid_ = 900, generation_ = kNewestGeneration;
  int uuids_ = 0, starts_ = 0, workspaces_ = 4, step_no_ = 0;
  std::vector<AppRule> rules_;  // the application rules of config.toml
  bool auto_assign_ = true;     // its auto_assign_windows
  bool rules_live_ = true;      // the window manager runs with those two as they are
  struct Ruled {
    double window;
    std::string display;  // the one it opened on
    AppRule rule;
  };
  std::optional<Ruled> ruled_;  // the window opened last and the rule that sends it to a workspace
  std::set<double> opened_;     // every window opened
  std::string config_;
  bool config_broken_ = false;  // config.toml holds a syntax error
  std::vector<std::string> drawn_, steps_;
  std::optional<velmora::Child> wm_;
  path log_;
};

class WmSequenceCase : public WmSequence, public ::testing::WithParamInterface<Case> {};

TEST_P(WmSequenceCase, KeepsItsInvariants) {
  ASSERT_GT(GetParam().steps, 0) << "VELMORA_SEQUENCE_DRAW is <count> or <count>x<steps> (whole numbers from 1), not \""
                                 << std::getenv("VELMORA_SEQUENCE_DRAW") << "\"";
  run(GetParam().seed, GetParam().steps, GetParam().generation);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WmSequenceCase, ::testing::ValuesIn(kSeeds),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Regressions, WmSequenceCase, ::testing::ValuesIn(kRegressions),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Drawn, WmSequenceCase, ::testing::ValuesIn(drawn_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A seed and a number of steps from the environment (scripts/fuzz
// --sequence draws them), of the newest generation unless
// VELMORA_SEQUENCE_GENERATION names another; skipped without them.
TEST_F(WmSequence, FreshSeed) {
  const char* seed = std::getenv("VELMORA_SEQUENCE_SEED");
  const char* steps = std::getenv("VELMORA_SEQUENCE_STEPS");
  const char* generation = std::getenv("VELMORA_SEQUENCE_GENERATION");
  if (!seed) GTEST_SKIP() << "VELMORA_SEQUENCE_SEED is not set";
  const int g = generation ? std::atoi(generation) : kNewestGeneration;
  ASSERT_TRUE(g >= 1 && g <= kNewestGeneration) << "VELMORA_SEQUENCE_GENERATION is 1 to " << kNewestGeneration;
  run(std::strtoull(seed, nullptr, 10), steps ? std::atoi(steps) : 300, g);
}

}  // namespace

}  // namespace wm_sequence_test
