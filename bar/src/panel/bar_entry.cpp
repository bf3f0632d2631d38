#include "panel/bar_entry.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "guard/singleton_guard.hpp"
#include "media/media_remote_client.hpp"
#include "modules/engine_toggle_module.hpp"
#include "panel/bar_panel.hpp"
#include "panel/bar_panel_controller.hpp"
#include "platform/desktop_control.hpp"
#include "platform/ui/application.hpp"
#include "process/process_arguments.hpp"
#include "selftest/selftest.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/outside.hpp"
#include "velmora/process.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::bar {

namespace {

constexpr const char* kProgramName = "VelmoraBar";
constexpr auto kParentWatchInterval = std::chrono::seconds(2);

bool has(const std::vector<std::string>& args, std::string_view word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}

// The argument after the first `flag`, when there is one.
std::optional<std::string> after(const std::vector<std::string>& args, std::string_view flag) {
  auto it = std::find(args.begin(), args.end(), flag);
  if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
  return *std::next(it);
}

template <class Int>
std::optional<Int> parseSigned(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Parsed with its sign, so the most negative value fits too.
  std::string digits = (negative ? "-" : "") + std::string(text);
  Int value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

int64_t truncated(const ui::WindowBounds& b, const char* key) {
  auto it = b.find(key);
  if (it == b.end() || !std::isfinite(it->second)) return 0;
  return int64_t(std::trunc(it->second));
}

int runOcclusionCheck(const std::vector<std::string>& args) {
  auto rows = ui::copyWindowListInfo(ui::windowlist::optionOnScreenOnly).value_or(std::vector<ui::WindowInfo>{});
  for (const auto& line : occlusionLines(args, rows, int64_t(::getpid()))) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return 0;
}

// The children the bar leaves (the now-playing adapter, a usage query)
// end before it does: the modules' stop asked them to, and the follow-up
// kill their stop schedules on the main loop would never run once the bar
// has gone. Those still running after the grace are killed.
void endChildren() { velmora::end_children(std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(kMediaKillGraceS))); }

// Ends the process the orderly way: panels and modules first, their
// children, then the guard's socket. SIGTERM and the watchdog end it with 0;
// Ctrl+C and a hang-up, after the same clean-up, by their signal.
[[noreturn]] void endBar(BarPanelController& controller, std::unique_ptr<platform::DesktopControl>& control,
                         int signal = SIGTERM) {
  controller.shutdown();
  endChildren();
  SingletonGuard::release();
  control.reset();  // the simulated desktop's control socket goes with us
  end_signals::finish(signal, end_signals::zero_on_term(signal));
}

}  // namespace

std::optional<int64_t> parseInt64(std::string_view text) { return parseSigned<int64_t>(text); }
std::optional<int32_t> parseInt32(std::string_view text) { return parseSigned<int32_t>(text); }

std::vector<std::string> occlusionLines(const std::vector<std::string>& arguments,
                                        const std::vector<ui::WindowInfo>& rows, int64_t ownPid) {
  int64_t expected = ownPid;
  if (auto value = after(arguments, "--expect-pid"))
    if (auto pid = parseInt64(*value)) expected = *pid;
  std::vector<std::string> out;
  for (const auto& row : rows) {
    if (ui::windowInfoInteger(row, ui::windowlist::kLayer) != int64_t(BarPanelSpec::level)) continue;
    const std::string owner = ui::windowInfoText(row, ui::windowlist::kOwnerName).value_or("?");
    const int64_t pid = ui::windowInfoInteger(row, ui::windowlist::kOwnerPID).value_or(0);
    int64_t x = 0, y = 0, w = 0, h = 0;
    if (auto it = row.find(ui::windowlist::kBounds); it != row.end())
      if (const auto* b = std::get_if<ui::WindowBounds>(&it->second)) {
        x = truncated(*b, "X"), y = truncated(*b, "Y"), w = truncated(*b, "Width"), h = truncated(*b, "Height");
      }
    const size_t n = out.size();
    out.push_back("OCCLUSION ORDER=" + std::to_string(n) + " owner=" + owner + " pid=" + std::to_string(pid) +
                  " x=" + std::to_string(x) + " y=" + std::to_string(y) + " w=" + std::to_string(w) +
                  " h=" + std::to_string(h) + " self=" + (pid == expected ? "1" : "0") +
                  " front=" + (n == 0 ? "1" : "0"));
  }
  return out;
}

std::string sketchybarReport(bool brewStopped, bool killallSent) {
  std::string out = "STOP_SKETCHYBAR brew_service=";
  out += brewStopped ? "stopped" : "skipped";
  out += " killall=";
  out += killallSent ? "sent" : "skipped";
  out += kSketchybarReplaced;
  out += "\n\n";
  return out;
}

void disableSketchybar() {
  std::thread([] {
    auto runQuietly = [](outside::Program program, std::vector<std::string> args) {
      outside::Options o;
      o.program = std::move(program);
      o.args = std::move(args);
      o.stdout_mode = Stdio::Null;
      o.stderr_mode = Stdio::Null;
      return bool(outside::run(std::move(o)));
    };
    bool brew = false;
    outside::Program brewProgram{"brew", {kBrewPath}, std::nullopt};
    if (auto path = outside::locate(brewProgram); path && ::access(path->c_str(), X_OK) == 0)
      brew = runQuietly(brewProgram, {"services", "stop", "sketchybar"});
    const bool killall = runQuietly({"killall", {kKillallPath}, std::nullopt}, {"sketchybar"});
    const std::string report = sketchybarReport(brew, killall);
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
  }).detach();
}

int runBar(const std::vector<std::string>& args) {
  // The diagnostic modes come before the guard, the settings, the panels and
  // the modules, and put nothing on screen.
  if (has(args, "--selftest")) return Selftest::run();
  if (has(args, "--sample-points")) {
    for (const auto& line : VerifySamplePoints::lines()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return 0;
  }
  if (has(args, "--occlusion-check")) return runOcclusionCheck(args);

  // SIGTERM, SIGINT and SIGHUP are taken on the main loop; blocked before
  // any thread exists so that no other thread receives them.
  end_signals::block();

  std::vector<std::string> all{kProgramName};
  all.insert(all.end(), args.begin(), args.end());
  ProcessArguments::set(all);

  RunLoop& loop = RunLoop::current();
  auto& app = ui::Application::shared();
  app.setMainLoop(loop);
  app.registerProcess(kProgramName);
  app.setActivationPolicy(ui::ActivationPolicy::accessory);
  auto started = platform::DesktopControl::startFromEnvironment(kProgramName);
  if (!started) std::fprintf(stderr, "WARN CONTROL %s\n", started.error().c_str());
  std::unique_ptr<platform::DesktopControl> control = started ? std::move(*started) : nullptr;
  if (control) app.attachControl(*control);

  // Guard sockets that earlier runs of velmora_ui, killed outright, left in
  // the folder of ours ("bar-guard-<its pid>.sock"): nobody answers there.
  if (const char* own = std::getenv("VELMORA_BAR_GUARD_SOCK"); own && *own)
    end_signals::remove_left_sockets(std::filesystem::path(own).parent_path().string(), "bar-guard-");

  auto controller = BarPanelController::make();
  std::weak_ptr<BarPanelController> weak = controller;
  if (!SingletonGuard::acquire(
          [weak] {
            if (auto c = weak.lock()) c->activate();
          },
          loop)) {
    std::fflush(nullptr);
    control.reset();
    ::_exit(0);
  }
  SingletonGuard::warnLegacyBars(BarPanelSpec::level);
  (void)EngineToggleStore::contractDefault().removeLeftTemporaries();

  std::optional<int32_t> managedParent;
  if (auto value = after(args, "--parent-pid")) managedParent = parseInt32(*value);
  if (!managedParent) disableSketchybar();

  end_signals::Watch ends(loop, [&](int signal) { endBar(*controller, control, signal); });

  controller->start();
  const pid_t originalParent = ::getppid();
  if (managedParent)
    loop.add_timer(kParentWatchInterval, kParentWatchInterval, [&, parent = *managedParent] {
      if (::kill(parent, 0) == 0 && ::getppid() == originalParent) return;
      endBar(*controller, control);
    });
  loop.run();
  endBar(*controller, control);
}

}  // namespace velmora::bar
