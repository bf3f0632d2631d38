#pragma once
// The menu-bar actor: owns the status item (MenuIcon) on the main thread,
// redraws it only when a snapshot of the reactor differs from the last one
// drawn, coalesces bursts of snapshots through a debouncer thread (drawn
// once, 150 ms after the last of a burst), and turns the menu's choices into
// reactor commands, a configuration reload, the opening of a file or a web
// page, or a new reading of the layout library.
//
//   auto menu = std::make_unique<Menu>(config, std::move(menu_bar_rx), reactor_tx, config_tx);
//   parts.push_back(std::make_unique<TaskPart>("menu", [m = menu.release()] {
//     return Menu::run(std::unique_ptr<Menu>(m));
//   }));
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "actor/reactor/event.hpp"
#include "common/config.hpp"
#include "ui/menu_bar/menu_action.hpp"
#include "ui/menu_bar/menu_icon.hpp"
#include "ui/overlay_events.hpp"
#include "velmora/channel.hpp"
#include "velmora/clock.hpp"
#include "velmora/task.hpp"
// Last: its actor::config namespace would hide quarn_wm::config above.
#include "actor/config_actor.hpp"

namespace quarn_wm::actor::menu_bar {

using ui::menu_bar::MenuAction;
using ui::menu_bar::MenuUpdate;
using Event = ui::menu_bar::Event;
using Tick = std::monostate;

inline constexpr std::chrono::milliseconds kDebouncePeriod{150};
// After a save, the library is read again once the saved file is there: first
// after kSaveRefreshDelay, then every kSaveWaitStep until it appears, reading
// it anyway once kSaveWaitLimit has passed (a save that failed).
inline constexpr std::chrono::milliseconds kSaveRefreshDelay{150};
inline constexpr std::chrono::milliseconds kSaveWaitStep{50};
inline constexpr std::chrono::milliseconds kSaveWaitLimit{5000};

// The pages the Help items and the sponsor item open.
inline constexpr const char* kGitHubUrl = "https://example.org/quarn/source";
inline constexpr const char* kDocumentationUrl = "https://example.org/quarn/docs";
inline constexpr const char* kMatrixUrl = "https://example.org/quarn/chat";
inline constexpr const char* kSponsorUrl = "https://example.org/quarn/sponsor";
// The outside program that opens a file or an address with the desktop's choice.
inline constexpr const char* kOpenProgram = "xdg-open";

// The debouncer's decision, on a clock: an update starts the quiet period
// (over) from the clock's present; once a whole period has passed without
// another, one tick is due, and taking it ends the period.
//
//   Debounce d(loop.clock(), kDebouncePeriod);
//   d.update();                        // wait until d.deadline(), then:
//   if (d.take_tick()) ticks.send(Tick{});
class Debounce {
 public:
  Debounce(const velmora::Clock& clock, velmora::Nanos period) : clock_(clock), period_(period) {}
  void update() { deadline_ = clock_.monotonic() + period_; }
  // The end of the running period; none while no update waits for a tick.
  const std::optional<velmora::Nanos>& deadline() const { return deadline_; }
  // Whether the tick is due now; a due tick is taken.
  bool take_tick() {
    if (!deadline_ || clock_.monotonic() < *deadline_) return false;
    deadline_.reset();
    return true;
  }

 private:
  const velmora::Clock& clock_;
  velmora::Nanos period_;
  std::optional<velmora::Nanos> deadline_;
};

// SipHash-1-3 with zero keys over the snapshot's fields, in a fixed order.
std::uint64_t hash_menu_update(const MenuUpdate& update);

class Menu {
 public:
  Menu(quarn_wm::config::Config config, velmora::Receiver<Event> events,
       velmora::Sender<actor::reactor::Event> reactor, velmora::Sender<actor::config::Event> config_actor);

  // The debouncer thread: `false` starts (or starts over) the period, `true`
  // or the end of the channel stops it; a quiet period sends one tick.
  static velmora::Sender<bool> spawn_debouncer(std::chrono::nanoseconds period, velmora::Sender<Tick> ticks);

  void handle_event(Event event);
  void refresh(MenuUpdate update);
  void handle_config_updated(quarn_wm::config::Config config);
  void handle_action(MenuAction action);

  // The actor's loop on the main thread: the inbox, the debouncer's ticks and
  // the menu's actions, whichever is ready; it ends when the inbox closes.
  static velmora::Task<void> run(std::unique_ptr<Menu> menu);

  const std::optional<ui::menu_bar::MenuIcon>& icon() const { return icon_; }
  const std::optional<std::uint64_t>& last_hash() const { return last_hash_; }
  const std::optional<MenuUpdate>& last_update() const { return last_update_; }
  const quarn_wm::config::Config& config() const { return config_; }
  velmora::Sender<MenuAction> action_sender() const { return action_tx_; }

 private:
  Menu(quarn_wm::config::Config config, velmora::Receiver<Event> events,
       velmora::Sender<actor::reactor::Event> reactor, velmora::Sender<actor::config::Event> config_actor,
       std::pair<velmora::Sender<MenuAction>, velmora::Receiver<MenuAction>> actions);
  void create_icon();

  quarn_wm::config::Config config_;
  std::optional<std::uint64_t> last_hash_;
  std::optional<ui::menu_bar::MenuIcon> icon_;
  std::optional<MenuUpdate> last_update_;
  velmora::Receiver<Event> events_;
  velmora::Sender<actor::reactor::Event> reactor_;
  velmora::Sender<actor::config::Event> config_actor_;
  velmora::Sender<MenuAction> action_tx_;
  velmora::Receiver<MenuAction> action_rx_;
};

}  // namespace quarn_wm::actor::menu_bar
