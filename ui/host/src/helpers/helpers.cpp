#include "helpers/helpers.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "helpers/bar_settings.hpp"
#include "helpers/leftover_helpers.hpp"
#include "desktop/neighbours.hpp"
#include "velmora/log.hpp"
#include "velmora/support_dir.hpp"

namespace velmora_ui::desktop {

namespace {

std::string socket_path(const fs::path& support_dir, std::string_view prefix, pid_t pid) {
  return (support_dir / fmt::format("{}{}.sock", prefix, pid)).string();
}

int64_t whole_seconds_since(const velmora::Clock& clock, velmora::Nanos since) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.monotonic() - since).count();
}

}  // namespace

std::optional<fs::path> enclosing_bundle(const fs::path& exe) {
  for (fs::path p = exe;; p = p.parent_path()) {
    if (p.extension() == ".app") return p;
    if (!p.has_relative_path() || p.parent_path() == p) return std::nullopt;
  }
}

std::optional<fs::path> own_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

velmora::Result<std::vector<HelperSpec>> helper_table(const fs::path& resource_dir, pid_t own_pid) {
  struct Row {
    HelperKind kind;
    const char* name;
    const char* path;
    std::vector<std::string> args;
  };
  const Row rows[] = {
      {HelperKind::Engine, kEngineName, kEngineRelativePath, {"--headless"}},
      {HelperKind::Bar, kBarName, kBarRelativePath, {"--parent-pid", std::to_string(own_pid)}},
  };
  std::vector<HelperSpec> specs;
  for (const auto& row : rows) {
    fs::path program = resource_dir / row.path;
    std::error_code ec;
    if (!fs::is_regular_file(program, ec)) return velmora::fail(fmt::format(kHelperMissingFormat, row.name, program.string()));
    specs.push_back({program, row.args, row.kind});
  }
  return specs;
}

velmora::Result<velmora::Child> spawn_helper(const HelperSpec& spec, const HelperContext& ctx) {
  const pid_t pid = ::getpid();
  velmora::SpawnOptions o;
  o.program = spec.program.string();
  o.args = spec.args;
  o.env_set = {{"VELMORA_SUPPORT_DIR", ctx.support_dir.string()},
               {"QUARN_BS_NAME", kQuarnServiceName},
               {"VELMORA_BAR_GUARD_SOCK", socket_path(ctx.support_dir, "bar-guard-", pid)},
               {"VELMORA_BAR_SOCK", socket_path(ctx.support_dir, "bar-core-", pid)}};
  if (ctx.own_executable)
    if (auto bundle = enclosing_bundle(*ctx.own_executable)) o.env_set.emplace_back("VELMORA_HOST_APP", bundle->string());
  o.stdin_mode = velmora::Stdio::Null;
  o.stdout_mode = velmora::Stdio::Null;
  o.stderr_mode = velmora::Stdio::Null;
  // A helper ends with velmora_ui at once, however it ends: its own checks
  // of its parent miss a parent that was gone before they began.
  o.parent_death_signal = SIGTERM;
  auto child = velmora::spawn(o);
  if (!child) return velmora::fail(fmt::format(kStartFailedFormat, o.program, child.error()));
  return child;
}

velmora::Result<std::vector<ManagedHelper>> start_children(const std::vector<HelperSpec>& specs,
                                                           const HelperContext& ctx) {
  const bool bar_on = bar_settings::read_enabled_at(ctx.support_dir);
  std::vector<ManagedHelper> started;
  for (const auto& spec : specs) {
    if (spec.kind == HelperKind::Bar && !bar_on) continue;
    auto child = spawn_helper(spec, ctx);
    if (!child) {
      for (auto& h : started) stop_child(h.child, ctx.stop_timing);
      return velmora::fail(child.error());
    }
    started.push_back({spec, std::move(*child), ctx.clock->monotonic(), 0});
  }
  return started;
}

void stop_child(velmora::Child& child, const StopTiming& timing) {
  if (child.try_wait()) return;
  child.send_signal(SIGTERM);
  for (int i = 0; i < timing.polls; ++i) {
    if (child.try_wait()) return;
    std::this_thread::sleep_for(timing.interval);
  }
  child.send_signal(SIGKILL);
  (void)child.wait();
}

void DesktopHelpers::maintain_helpers() {
  auto guard = children.lock();
  if (guard.poisoned()) return;
  const velmora::Clock& clock = *context.clock;
  for (auto& h : *guard) {
    if (exiting.load()) break;
    if (!h.child.try_wait()) continue;
    if (whole_seconds_since(clock, h.started_at) >= kStableSeconds) h.restarts = 0;
    const int64_t wait = int64_t(1) << std::min(h.restarts, kMaxBackoffExponent);
    if (whole_seconds_since(clock, h.started_at) < wait) continue;
    // A start that fails is tried again on every pass, silently.
    auto child = spawn_helper(h.spec, context);
    if (!child) continue;
    velmora::log::warn(kLogTarget, fmt::format(kRestartFormat, h.spec.program.string(), h.restarts + 1));
    h.child = std::move(*child);
    h.started_at = clock.monotonic();
    h.restarts += 1;
  }
}

void maintenance_loop(const std::shared_ptr<DesktopHelpers>& helpers, const std::function<void()>& sleep) {
  for (uint64_t pass = 1; !helpers->exiting.load(); ++pass) {
    sleep();
    if (helpers->exiting.load()) return;
    try {
      helpers->maintain_helpers();
    } catch (...) {
      // The list's lock is marked broken by the failure; later passes do nothing.
    }
    if (pass % kPlaylistEveryPasses == 0 && neighbours().tick_playlists) {
      try {
        neighbours().tick_playlists(helpers->support_dir);
      } catch (...) {
      }
    }
  }
}

velmora::Status start_helpers(shell::App& app, const HelperStartOptions& options) {
  auto root = velmora::app_root();
  if (!root) return velmora::fail(root.error());
  fs::path resources = options.resource_dir ? *options.resource_dir : app.resource_dir();
  if (resources.empty()) return velmora::fail(kNoResourceDirText);
  auto specs = helper_table(resources, ::getpid());
  if (!specs) return velmora::fail(specs.error());

  HelperContext ctx;
  ctx.support_dir = *root;
  ctx.own_executable = options.own_executable ? *options.own_executable : own_executable();
  ctx.clock = options.clock;
  ctx.stop_timing = options.stop_timing;
  HelperSpec bar_spec;
  for (const auto& s : *specs)
    if (s.kind == HelperKind::Bar) bar_spec = s;

  // What a killed run left for this support folder goes before ours start.
  for (const auto& s : *specs) (void)end_leftover_helpers(s.program, ctx.support_dir);
  auto started = start_children(*specs, ctx);
  if (!started) return velmora::fail(started.error());
  auto helpers = std::make_shared<DesktopHelpers>(std::move(bar_spec), std::move(ctx), std::move(*started));
  app.manage(helpers);
  if (options.sleep) {
    // Detached: it holds its own reference and ends after `exiting` is set.
    std::thread([helpers, sleep = *options.sleep] { maintenance_loop(helpers, sleep); }).detach();
  }
  return {};
}

velmora::Status restart_bar(shell::App& app) {
  auto helpers = app.try_state<DesktopHelpers>();
  if (!helpers) return velmora::fail(kBarNotFoundText);
  auto guard = helpers->children.lock();
  if (guard.poisoned()) return velmora::fail(kBarStateBrokenText);
  if (helpers->exiting.load()) return velmora::fail(kExitingText);
  if (!bar_settings::read_enabled_at(helpers->support_dir)) return {};
  auto& list = *guard;
  auto bar = std::find_if(list.begin(), list.end(), [](const ManagedHelper& h) { return h.spec.kind == HelperKind::Bar; });
  if (bar != list.end()) {
    ManagedHelper old = std::move(*bar);
    list.erase(bar);
    stop_child(old.child, helpers->context.stop_timing);
  }
  auto child = spawn_helper(helpers->bar_spec, helpers->context);
  if (!child) return velmora::fail(child.error());
  list.push_back({helpers->bar_spec, std::move(*child), helpers->context.clock->monotonic(), 0});
  return {};
}

void stop_helpers(shell::App& app) {
  auto helpers = app.try_state<DesktopHelpers>();
  if (!helpers) return;
  helpers->exiting.store(true);
  auto guard = helpers->children.lock();
  if (guard.poisoned()) return;
  for (auto& h : *guard) stop_child(h.child, helpers->context.stop_timing);
}

}  // namespace velmora_ui::desktop
