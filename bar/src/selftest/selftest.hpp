#pragma once
// VelmoraBar's self-test ("--selftest"): builds the bar's views, modules and
// state machines off screen from fixed fixtures, checks them one row at a
// time, prints one "selftest: " line per check and a summary, and answers the
// exit status.
//
//   SelftestReport report;                       // lines to standard output
//   report.check(ok, "BAR_HEIGHT", "=38(...)");  // counted
//   report.note("spec level=3");                 // printed, not counted
//   return report.finish();                      // totals, RESULT, 0 or 1
//
// Main thread only; one run per process.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/media_module.hpp"
#include "platform/ui/color.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/screen.hpp"
#include "settings/bar_settings.hpp"
#include "views/notch_collar.hpp"

namespace velmora::bar {

class BarContentView;
class ModuleSet;

inline constexpr const char* kSelftestLinePrefix = "selftest: ";

// How a group's summary line moves the counters besides being printed.
enum class SummaryCounts {
  nothing,                        // printed only
  failuresOnFail,                 // a FAIL adds one failure
  totalAlwaysFailuresOnFail,      // one to the total either way, a FAIL one failure
  totalAndFailuresOnFail,         // a FAIL adds one to both, a PASS nothing
  totalOnPassTotalAndFailuresOnFail,  // one to the total either way, a FAIL also a failure
};

class SelftestReport {
 public:
  using Sink = std::function<void(const std::string& line)>;
  // Without a sink the lines go to standard output, each flushed.
  explicit SelftestReport(Sink sink = {});

  // One counted check line: "selftest: PASS name detail".
  void check(bool ok, std::string_view name, std::string_view detail);
  // One information line, counted nowhere.
  void note(std::string_view text);
  // A group's summary line: the pass or the fail text, counted as `counts` says.
  void summary(bool ok, std::string_view passText, std::string_view failText, SummaryCounts counts);
  // Raises the counters by hand, for the rare row the kinds above do not fit.
  void count(int64_t total, int64_t failures);

  // The totals line and the RESULT line; answers 0 with no failure, else 1.
  int32_t finish();

  int64_t total() const { return total_; }
  int64_t failures() const { return failures_; }

 private:
  void emit(std::string_view text);

  Sink sink_;
  int64_t total_ = 0;
  int64_t failures_ = 0;
};

// The fake media controller the notch card's checks attach.
class SelftestMediaControls final : public MediaControlsControlling {
 public:
  struct VolumeWrite {
    double fraction = 0;
    bool dragEnded = false;
    bool operator==(const VolumeWrite&) const = default;
  };

  bool canSendCommands() const override { return true; }
  bool isPlaying() const override { return true; }
  void sendPrevious() override { sentCommands.push_back("prev"); }
  void sendTogglePlay() override { sentCommands.push_back("toggle"); }
  void sendNext() override { sentCommands.push_back("next"); }
  void setVolume(double fraction, bool dragEnded) override { lastVolumeWrite = VolumeWrite{fraction, dragEnded}; }
  std::optional<double> readVolume() const override { return 0.75; }

  std::vector<std::string> sentCommands;
  std::optional<VolumeWrite> lastVolumeWrite;
};

// The pixel sample points of the bar on the main screen ("--sample-points").
namespace VerifySamplePoints {
inline constexpr double edgeInset = 3.0;
inline constexpr const char* kNoScreen = "SAMPLEPOINTS ERROR=no-screen";
// One line for the main screen (else the first), or the no-screen line.
std::vector<std::string> lines();
// The line for one screen with the bar's modules shown as `settings` say.
std::string line(const ui::Screen& screen, const BarSettings& settings = {});
}  // namespace VerifySamplePoints

// Texts and fixtures the check groups share.
namespace SelftestFormat {
// Shortest round-trip decimal with at least one fractional digit (14.0, 1.5).
std::string value(double x);
// Cut toward zero to an integer.
std::string whole(double x);
// Two decimals.
std::string twoDecimals(double x);
// "#RRGGBB" of the colour's rounded sRGB components in that appearance.
std::string hex(const ui::Color& color, const ui::Appearance& appearance);
}  // namespace SelftestFormat

namespace SelftestFixture {
inline constexpr double screenWidth = 1512;
inline constexpr double screenHeight = 982;
inline constexpr double notchTopInset = 32;
inline const ui::Rect screenFrame{0, 0, screenWidth, screenHeight};
inline const ui::Rect auxLeft{0, 0, 660, 32};
inline const ui::Rect auxRight{852, 0, 660, 32};

// Whether the colour's rounded sRGB components in that appearance are (r, g, b).
bool isPaletteHex(const ui::Color& color, const ui::Appearance& appearance, int r, int g, int b);
// Whether `view` is `target` or holds it anywhere below.
bool contains(const ui::View& view, const ui::View* target);
// Every text field below `view`, at any depth, in subview order.
std::vector<ui::View*> collectTextFields(const ui::View& view);

// A content view of a new module set (or of `modules`) with the settings, no
// replicas and no display identity, framed (0, 0, width, bar height) and laid out.
std::shared_ptr<BarContentView> contentView(double width = screenWidth, std::optional<NotchRange> notch = std::nullopt,
                                            const BarSettings& settings = {},
                                            std::shared_ptr<ModuleSet> modules = nullptr);
}  // namespace SelftestFixture

// The check groups, in run order; each prints its rows on `report`.
struct SelftestRun;
namespace SelftestGroups {
void tokensPaletteAndLayout(SelftestReport& report, SelftestRun& run);
void focusedAppGeometryAndCollar(SelftestReport& report, SelftestRun& run);
void cardRingMapAndSettings(SelftestReport& report, SelftestRun& run);
void severalDisplays(SelftestReport& report, SelftestRun& run);
void usageAndUtilities(SelftestReport& report, SelftestRun& run);
}  // namespace SelftestGroups

namespace Selftest {
// Every group in order on `report`, then the summary; the exit status.
int32_t run(SelftestReport& report);
int32_t run();
}  // namespace Selftest

}  // namespace velmora::bar
