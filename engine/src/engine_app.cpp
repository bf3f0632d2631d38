#include "engine_app.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "chromium_browser.hpp"
#include "platform/desktop_control.hpp"
#include "snapshot_command.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/run_loop.hpp"
#include "wallpaper_controller.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;

inline constexpr auto kParentCheckInterval = std::chrono::seconds(2);

std::vector<fs::path> defaultVideoCandidates() {
  const char* home = std::getenv("HOME");
  return {fs::path("sample-hevc.mp4"), fs::path(home ? home : "") / "Movies/velmora.mp4"};
}

fs::path resolveDefaultVideo(const std::vector<fs::path>& candidates) {
  for (const fs::path& c : candidates) {
    std::error_code ec;
    if (fs::exists(c, ec)) return c;
  }
  return candidates.front();
}

int runEngine(int argc, char** argv) {
  const std::vector<fs::path> candidates = defaultVideoCandidates();
  // SIGTERM, SIGINT and SIGHUP are taken on the main loop (see the
  // controller's start); blocked here, before any thread exists, so no other
  // thread receives them instead.
  end_signals::block();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // A write to a scene host that has gone fails with EPIPE instead of
  // ending the engine (children get the default disposition back).
  ::signal(SIGPIPE, SIG_IGN);
  const pid_t parentPID = ::getppid();

  RunLoop& loop = RunLoop::current();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const fs::path video = videoArgument(arguments).value_or(resolveDefaultVideo(candidates));
  auto desktop = makeProgramDesktop();
  // Tests and users drive and observe this process's desktop through it.
  auto control = platform::DesktopControl::startFromEnvironment("VelmoraEngine");
  if (!control) std::fprintf(stderr, "Velmora: %s\n", control.error().c_str());
  // One browser for every web view, started at the first one.
  auto browser = ChromiumBrowser::create(loop, {.program = {}, .err = EngineOutput::standardStreams().err});
  ControllerOptions options;
  options.arguments = arguments;
  if (argc > 0) options.executablePath = argv[0];
  options.makeWebView = browser->factory();
  int endSignal = 0;
  options.onTerminate = [&loop, &endSignal](int signal) {
    if (!endSignal) endSignal = signal;
    loop.stop();
  };
  WallpaperController controller(loop, *desktop, EngineOutput::standardStreams(), video, std::move(options));
  controller.start();
  // The engine draws no toolkit windows: its web wallpapers are pictured here.
  if (control && *control)
    (*control)->add_command(kSnapshotCommand, [&loop, &controller](const json::Object& command) {
      return snapshotCommand(loop, controller, command);
    });

  // The owner checks in on us by staying alive: when it has gone we have
  // been re-parented, and the wallpapers go with it.
  const auto parentTimer = loop.add_timer(kParentCheckInterval, kParentCheckInterval, [&] {
    if (::getppid() != parentPID) loop.stop();
  });
  loop.run();
  loop.cancel_timer(parentTimer);
  if (control && *control) (*control)->remove_command(kSnapshotCommand);
  controller.stop();
  browser->shutDown();
  // SIGTERM is an orderly end (0); Ctrl+C and a hang-up, once everything is
  // given back, end the engine by their signal.
  if (endSignal != 0) end_signals::finish(endSignal, end_signals::zero_on_term(endSignal));
  return 0;
}

}  // namespace velmora::engine
