#include "actor/menu_bar/menu.hpp"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "common/config_paths.hpp"
#include "layout_engine/fatal.hpp"
#include "velmora/outside.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/siphash.hpp"

namespace quarn_wm::actor::menu_bar {

namespace {

using quarn_protocol::LayoutCommand;
using quarn_protocol::ReactorCommand;
using quarn_protocol::RestoreSource;

constexpr const char* kSpawnFailed = "failed to spawn thread";

void spawn_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    layout::fatal(kSpawnFailed);
  }
}

// A command for the reactor; one that names a display acts on that display.
void send_command(const velmora::Sender<actor::reactor::Event>& reactor, quarn_protocol::Command command,
                  std::optional<std::string> display_uuid = std::nullopt) {
  reactor.send_and_forget(actor::reactor::Event::Command{std::move(command), std::move(display_uuid)});
}
void send_layout(const velmora::Sender<actor::reactor::Event>& reactor, LayoutCommand::Value c,
                 std::optional<std::string> display_uuid = std::nullopt) {
  send_command(reactor, quarn_protocol::Command{LayoutCommand{std::move(c)}}, std::move(display_uuid));
}
void send_reactor(const velmora::Sender<actor::reactor::Event>& reactor, ReactorCommand::Value c,
                  std::optional<std::string> display_uuid = std::nullopt) {
  send_command(reactor, quarn_protocol::Command{ReactorCommand{std::move(c)}}, std::move(display_uuid));
}

// The display whose workspaces the menu lists (none: no update yet, or a
// display without a UUID).
std::optional<std::string> listed_display(const std::optional<MenuUpdate>& update) {
  if (update)
    for (const auto& d : update->displays)
      if (d.is_active && !d.display_uuid.empty()) return d.display_uuid;
  return std::nullopt;
}

// Starts the program with one argument, streams inherited, not waited for;
// a program that cannot start is left at that.
void open_with_desktop(const std::string& target) {
  velmora::outside::Options o;
  o.program = {kOpenProgram, {}, velmora::outside::environment_path()};
  o.args = {target};
  o.stdin_mode = velmora::Stdio::Inherit;
  o.stdout_mode = velmora::Stdio::Inherit;
  o.stderr_mode = velmora::Stdio::Inherit;
  (void)velmora::outside::Running::start(std::move(o));
}

// Sleeps the whole period, going on after a signal interrupts it.
void sleep_fully(std::chrono::nanoseconds period) {
  timespec left{static_cast<time_t>(period.count() / 1'000'000'000), static_cast<long>(period.count() % 1'000'000'000)};
  while (::nanosleep(&left, &left) == -1 && errno == EINTR) {
  }
}

// Sleeps `first`, then polls every `step` until `path` exists or `limit` has
// passed since the start.
void wait_for_file(const std::filesystem::path& path, std::chrono::nanoseconds first, std::chrono::nanoseconds step,
                   std::chrono::nanoseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  sleep_fully(first);
  std::error_code ec;
  while (!std::filesystem::exists(path, ec) && std::chrono::steady_clock::now() < give_up) sleep_fully(step);
}

// The debouncer's wait for its next message: one, the end of the channel
// (none), or a deadline passed (timed_out). Every wait goes through this
// thread's loop, which the channel wakes.
struct DebounceWait {
  velmora::RunLoop& loop;
  velmora::Receiver<bool>& rx;
  bool timed_out = false;

  std::optional<bool> next(std::optional<velmora::Nanos> deadline) {
    timed_out = false;
    for (;;) {
      auto p = rx.poll();
      if (p.status == velmora::Receiver<bool>::Status::Ready) return p.item->message;
      if (p.status == velmora::Receiver<bool>::Status::Closed) return std::nullopt;
      std::optional<velmora::Nanos> wait;
      if (deadline) {
        const velmora::Nanos now = loop.clock().monotonic();
        if (now >= *deadline) {
          timed_out = true;
          return std::nullopt;
        }
        wait = *deadline - now;
      }
      loop.run_once(wait);
    }
  }
};

void debounce(velmora::Receiver<bool> rx, std::chrono::nanoseconds period, velmora::Sender<Tick> ticks) {
  velmora::RunLoop& loop = velmora::RunLoop::current();
  velmora::Waker waker = loop.add_source([] {});
  rx.set_waker(waker);
  DebounceWait wait{loop, rx};
  Debounce decision(loop.clock(), period);
  for (;;) {
    auto next = wait.next(decision.deadline());
    if (next && !*next) {
      decision.update();  // the period starts (over)
      continue;
    }
    if (!wait.timed_out) return;  // true, or the channel ended
    if (decision.take_tick() && !ticks.send(Tick{})) return;
  }
}

}  // namespace

std::uint64_t hash_menu_update(const MenuUpdate& update) {
  velmora::SipHasher h(velmora::SipHasher::kRounds13);
  h.write_bool(update.active_space_managed);
  h.write_u64(update.displays.size());
  for (const auto& d : update.displays) {
    h.write_str(d.display_uuid);
    h.write_u64(d.space.value);
    h.write_bool(d.is_active);
    h.write_u64(d.workspaces.size());
    for (const auto& ws : d.workspaces) {
      h.write_str(ws.id);
      h.write_u64(ws.index);
      h.write_str(ws.name);
      h.write_str(ws.layout_mode);
      h.write_bool(ws.is_active);
      h.write_u64(ws.window_count);
      h.write_u64(ws.windows.size());
      for (const auto& w : ws.windows) {
        h.write_f64(w.frame.x);
        h.write_f64(w.frame.y);
        h.write_f64(w.frame.width);
        h.write_f64(w.frame.height);
      }
    }
  }
  return h.finish();
}

Menu::Menu(quarn_wm::config::Config config, velmora::Receiver<Event> events,
           velmora::Sender<actor::reactor::Event> reactor, velmora::Sender<actor::config::Event> config_actor)
    : Menu(std::move(config), std::move(events), std::move(reactor), std::move(config_actor),
           velmora::channel<MenuAction>()) {}

Menu::Menu(quarn_wm::config::Config config, velmora::Receiver<Event> events,
           velmora::Sender<actor::reactor::Event> reactor, velmora::Sender<actor::config::Event> config_actor,
           std::pair<velmora::Sender<MenuAction>, velmora::Receiver<MenuAction>> actions)
    : config_(std::move(config)),
      events_(std::move(events)),
      reactor_(std::move(reactor)),
      config_actor_(std::move(config_actor)),
      action_tx_(std::move(actions.first)),
      action_rx_(std::move(actions.second)) {
  if (config_.settings.ui.menu_bar.enabled) create_icon();
}

void Menu::create_icon() {
  const auto& settings = config_.settings.ui.menu_bar;
  icon_.emplace(action_tx_, reactor_, quarn_wm::config::resolved_layout_folder(settings));
  icon_->update_config(settings, config_.keys);
}

velmora::Sender<bool> Menu::spawn_debouncer(std::chrono::nanoseconds period, velmora::Sender<Tick> ticks) {
  auto [tx, rx] = velmora::channel<bool>();
  auto inbox = std::make_shared<velmora::Receiver<bool>>(std::move(rx));
  spawn_detached([inbox, period, ticks = std::move(ticks)]() mutable {
    debounce(std::move(*inbox), period, std::move(ticks));
  });
  return tx;
}

void Menu::handle_event(Event event) {
  if (auto* update = std::get_if<MenuUpdate>(&event)) {
    refresh(std::move(*update));
  } else if (auto* changed = std::get_if<ui::menu_bar::ConfigUpdated>(&event)) {
    handle_config_updated(std::move(changed->config));
  }
}

void Menu::refresh(MenuUpdate update) {
  if (icon_) {
    const std::uint64_t hash = hash_menu_update(update);
    if (!last_hash_ || *last_hash_ != hash) {
      last_hash_ = hash;
      static const std::vector<actor::reactor::RuntimeWorkspaceData> kNone;
      const std::vector<actor::reactor::RuntimeWorkspaceData>* active = &kNone;
      for (const auto& d : update.displays)
        if (d.is_active) {
          active = &d.workspaces;
          break;
        }
      icon_->sync_workspace_topology(*active, config_.keys);
      icon_->update_menu_state(update.active_space_managed, *active);
      icon_->update_status_icon(update.displays, config_.settings.ui.menu_bar);
    }
  }
  last_update_ = std::move(update);
}

void Menu::handle_config_updated(quarn_wm::config::Config config) {
  const bool enabled = config.settings.ui.menu_bar.enabled;
  if (!enabled) {
    config_ = std::move(config);
    icon_.reset();
  } else {
    const bool managed = quarn_wm::config::managed();
    config_ = std::move(config);
    if (managed) {
      icon_.reset();
    } else if (!icon_) {
      create_icon();
    } else {
      icon_->update_config(config_.settings.ui.menu_bar, config_.keys);
    }
  }
  last_hash_.reset();
  if (last_update_) {
    MenuUpdate update = std::move(*last_update_);
    last_update_.reset();
    refresh(std::move(update));
  }
}

void Menu::handle_action(MenuAction action) {
  using A = MenuAction;
  // The workspace items act on the display the menu lists them for.
  std::visit(
      [&](auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, A::SetLayout>) {
          send_layout(reactor_, LayoutCommand::SetWorkspaceLayout{std::nullopt, a.mode}, listed_display(last_update_));
        } else if constexpr (std::is_same_v<T, A::ToggleSpaceActivation>) {
          send_reactor(reactor_, ReactorCommand::ToggleSpaceActivated{}, listed_display(last_update_));
        } else if constexpr (std::is_same_v<T, A::NextWorkspace>) {
          send_layout(reactor_, LayoutCommand::NextWorkspace{std::nullopt}, listed_display(last_update_));
        } else if constexpr (std::is_same_v<T, A::PrevWorkspace>) {
          send_layout(reactor_, LayoutCommand::PrevWorkspace{std::nullopt}, listed_display(last_update_));
        } else if constexpr (std::is_same_v<T, A::SwitchWorkspace>) {
          send_layout(reactor_, LayoutCommand::SwitchToWorkspace{a.index}, listed_display(last_update_));
        } else if constexpr (std::is_same_v<T, A::SaveLayout>) {
          send_reactor(reactor_, ReactorCommand::SaveLayout{a.path});
          // The saved file joins the library once the reactor has written it;
          // it is written whole and renamed into place, so its presence is enough.
          spawn_detached([actions = action_tx_, path = std::filesystem::path(a.path)] {
            wait_for_file(path, kSaveRefreshDelay, kSaveWaitStep, kSaveWaitLimit);
            actions.send_and_forget(A::RefreshLayoutLibrary{});
          });
        } else if constexpr (std::is_same_v<T, A::SaveMasterFile>) {
          if (auto master = quarn_wm::config::restore_file())
            send_reactor(reactor_, ReactorCommand::SaveLayout{*master});
        } else if constexpr (std::is_same_v<T, A::RestoreLayout>) {
          send_reactor(reactor_, ReactorCommand::RestoreLayout{a.path, a.scope, a.source});
        } else if constexpr (std::is_same_v<T, A::RestoreMasterFile>) {
          if (auto master = quarn_wm::config::restore_file())
            send_reactor(reactor_, ReactorCommand::RestoreLayout{*master, a.scope, RestoreSource::current_space});
        } else if constexpr (std::is_same_v<T, A::RefreshLayoutLibrary>) {
          if (icon_) icon_->refresh_layout_library();
        } else if constexpr (std::is_same_v<T, A::OpenGitHub>) {
          open_with_desktop(kGitHubUrl);
        } else if constexpr (std::is_same_v<T, A::OpenDocumentation>) {
          open_with_desktop(kDocumentationUrl);
        } else if constexpr (std::is_same_v<T, A::OpenMatrix>) {
          open_with_desktop(kMatrixUrl);
        } else if constexpr (std::is_same_v<T, A::OpenSponsor>) {
          open_with_desktop(kSponsorUrl);
        } else if constexpr (std::is_same_v<T, A::OpenConfig>) {
          // The default file, whatever --config named.
          if (auto file = quarn_wm::config::config_file()) open_with_desktop(file->string());
        } else if constexpr (std::is_same_v<T, A::ReloadConfig>) {
          // Nobody waits for the answer.
          auto [reply, answer] = velmora::channel<actor::config::ConfigReply>();
          { auto dropped = std::move(answer); }
          config_actor_.send_and_forget(actor::config::Event{
              actor::config::ApplyCommand{quarn_protocol::ConfigCommand{quarn_protocol::ConfigCommand::ReloadConfig{}},
                                          std::move(reply)}});
        } else if constexpr (std::is_same_v<T, A::Quit>) {
          send_reactor(reactor_, ReactorCommand::SaveAndExit{});
        }
      },
      action.value);
}

velmora::Task<void> Menu::run(std::unique_ptr<Menu> menu) {
  auto [tick_tx, tick_rx] = velmora::channel<Tick>();
  velmora::Sender<bool> debouncer = spawn_debouncer(kDebouncePeriod, std::move(tick_tx));
  const velmora::Waker waker = velmora::Executor::current().waker();
  menu->events_.set_waker(waker);
  tick_rx.set_waker(waker);
  menu->action_rx_.set_waker(waker);
  std::optional<Event> pending;
  // Each wake takes one ready source, starting with a different one each
  // time, so none starves the others.
  unsigned turn = 0;
  for (;;) {
    std::optional<velmora::Envelope<Event>> event;
    std::optional<velmora::Envelope<MenuAction>> action;
    bool tick = false, closed = false;
    auto ready = [&] {
      for (unsigned k = 0; k < 3; ++k) {
        switch ((turn + k) % 3) {
          case 0: {
            auto p = menu->events_.poll();
            if (p.status == velmora::Receiver<Event>::Status::Ready) event = std::move(p.item);
            else if (p.status == velmora::Receiver<Event>::Status::Closed) closed = true;
            else break;
            ++turn;
            return true;
          }
          case 1: {
            auto p = tick_rx.poll();
            if (p.status != velmora::Receiver<Tick>::Status::Ready) break;
            tick = true;
            ++turn;
            return true;
          }
          default: {
            auto p = menu->action_rx_.poll();
            if (p.status != velmora::Receiver<MenuAction>::Status::Ready) break;
            action = std::move(p.item);
            ++turn;
            return true;
          }
        }
      }
      return false;
    };
    co_await velmora::wait_until(ready);
    if (closed) {
      debouncer.send_and_forget(true);
      if (pending) menu->handle_event(std::move(*pending));
      co_return;
    }
    if (event) {
      auto entered = event->span.enter();
      if (std::holds_alternative<MenuUpdate>(event->message)) {
        pending = std::move(event->message);
        debouncer.send_and_forget(false);
      } else {
        menu->handle_event(std::move(event->message));
      }
    } else if (tick) {
      if (pending) {
        Event next = std::move(*pending);
        pending.reset();
        menu->handle_event(std::move(next));
      }
    } else if (action) {
      auto entered = action->span.enter();
      menu->handle_action(std::move(action->message));
    }
  }
}

}  // namespace quarn_wm::actor::menu_bar
