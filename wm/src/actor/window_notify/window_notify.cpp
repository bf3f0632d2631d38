#include "actor/window_notify/window_notify.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sys/event.hpp"
#include "sys/screen.hpp"
#include "sys/window_notifications.hpp"
#include "velmora/log.hpp"
#include "velmora/thread_name.hpp"

namespace quarn_wm::actor::window_notify {

namespace {

constexpr std::string_view kTarget = "quarn_wm::actor::window_notify";
using N = CGSEventType::Named;

[[noreturn]] void fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::abort();
}

void wake(const velmora::Sender<ResolverWake>& resolver) { resolver.send_and_forget(ResolverWake{}); }

}  // namespace

// One query per burst of wake-ups.
void run_focus_resolver(velmora::Receiver<ResolverWake> rx, velmora::Sender<reactor::Event> events_tx,
                        std::shared_ptr<const Platform> platform) {
  velmora::Clock& clock = platform->clock ? *platform->clock : velmora::system_clock();
  while (rx.recv()) {
    uint64_t wake_count = 1;
    FocusAnswer answer;
    velmora::Nanos query_elapsed{0};
    for (;;) {
      platform->pause();
      while (rx.try_recv()) ++wake_count;
      const auto before = clock.monotonic();
      answer = platform->query_focus();
      query_elapsed = clock.monotonic() - before;
      if (!rx.try_recv()) break;
      ++wake_count;
    }
    velmora::log::trace(kTarget, "resolved coalesced WindowServer focus",
                        {{"wake_count", std::to_string(wake_count)},
                         {"query_elapsed", fmt::format("{}ns", query_elapsed.count())},
                         {"space", std::to_string(answer.space)},
                         {"window", fmt::format("({}, {})", answer.window, answer.pid)}});
    if (answer.window != 0)
      events_tx.send_and_forget(reactor::Event::WindowServerFocusChanged{
          model::WindowId{answer.pid, answer.window}, sys::screen::SpaceId{answer.space}});
  }
}

namespace {

void forwarding_loop(velmora::Receiver<EventData> rx, CGSEventType type, velmora::Sender<reactor::Event> events_tx,
                     velmora::Sender<spaces::Event> spaces_tx, std::optional<model::WindowTxStore> tx_store,
                     velmora::Sender<ResolverWake> resolver_tx, std::shared_ptr<const Platform> platform) {
  while (auto env = rx.recv()) {
    auto entered = env->span.enter();
    forward_notification(type, env->message, events_tx, spaces_tx, tx_store, resolver_tx, *platform);
  }
}

}  // namespace

Platform Platform::actual() {
  Platform p;
  p.register_type = [](CGSEventType type) -> std::pair<int32_t, std::optional<velmora::Receiver<EventData>>> {
    int32_t status = sys::window_notify::init(type);
    if (status != 0) return {status, std::nullopt};
    return {0, sys::window_notify::take_receiver(type)};
  };
  p.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  p.query_focus = [] {
    // The key window can be on any display: one application's windows on two
    // displays keep the focus on the one the user went to, whichever display
    // has the menu bar. The answer names the space the window is on.
    FocusAnswer a;
    const std::vector<uint64_t> shown = sys::window_server::shown_spaces();
    a.space = shown.empty() ? 0 : shown.front();
    auto [wsid, pid] = sys::window_server::key_focused_window(shown);
    a.window = wsid.value;
    a.pid = pid;
    if (a.window != 0)
      for (uint64_t space : sys::window_server::window_spaces(wsid))
        if (std::find(shown.begin(), shown.end(), space) != shown.end()) {
          a.space = space;
          break;
        }
    return a;
  };
  p.window_info = [](uint32_t id) -> std::optional<sys::window_server::WindowServerInfo> {
    sys::window_server::WindowServerId ids[] = {{id}};
    auto it = sys::window_server::WindowIterator::create(ids);
    if (!it || it->count() == 0 || !it->advance()) return std::nullopt;
    return sys::window_server::window_info_from_iterator(*it);
  };
  p.mouse_state = [] {
    return sys::event::get_mouse_state() == sys::event::MouseState::Down ? reactor::MouseState::Down
                                                                        : reactor::MouseState::Up;
  };
  p.request_notifications = [](const std::vector<uint32_t>& ids) {
    (void)sys::window_notifications::request_for_windows(ids);
  };
  return p;
}

std::vector<CGSEventType> initial_event_types() {
  return {N::WorkspaceDidChange,
          N::ManagedSpaceMembershipUpdated,
          N::SpaceWindowManagementCapabilitiesChanged,
          N::SpaceWindowDestroyed,
          N::SpaceWindowCreated,
          N::WindowClosed,
          N::WindowReordered,
          N::WindowUnhidden,
          N::WindowHidden,
          N::WindowManagerSpaceFrontConnectionChanged,
          N::WindowManagerGlobalFrontConnectionChanged,
          N::SpaceCreated,
          N::SpaceDestroyed};
}

void forward_notification(const CGSEventType& subscribed, const EventData& ev,
                          const velmora::Sender<reactor::Event>& events_tx,
                          const velmora::Sender<spaces::Event>& spaces_tx,
                          const std::optional<model::WindowTxStore>& tx_store,
                          const velmora::Sender<ResolverWake>& resolver_tx, const Platform& platform) {
  velmora::log::trace(kTarget, "got event", {{"event", subscribed.display_text()}, {"evt", ev.debug_text()}});
  auto named = subscribed.named();
  if (!named) return;
  using SpaceId = sys::screen::SpaceId;
  switch (*named) {
    case N::WindowClosed:
      if (ev.window_id) events_tx.send_and_forget(reactor::Event::WindowClosed{{*ev.window_id}});
      break;
    case N::WindowMoved:
    case N::WindowResized: {
      if (!ev.window_id) break;
      auto info = platform.window_info(*ev.window_id);
      if (!info || info->id.value == 0) break;
      std::optional<model::TransactionId> txid;
      if (tx_store)
        if (auto rec = tx_store->get(info->id)) txid = rec->txid;
      events_tx.send_and_forget(reactor::Event::WindowFrameChanged{
          model::WindowId{info->pid, info->id.value}, info->frame, txid, reactor::Requested{false},
          platform.mouse_state()});
      break;
    }
    case N::WindowReordered:
    case N::WindowUnhidden:
    case N::WindowManagerSpaceFrontConnectionChanged:
    case N::WindowManagerGlobalFrontConnectionChanged:
      wake(resolver_tx);
      break;
    case N::WindowHidden:
      wake(resolver_tx);
      if (ev.window_id) events_tx.send_and_forget(reactor::Event::WindowServerHidden{{*ev.window_id}});
      break;
    case N::SpaceWindowCreated:
    case N::SpaceWindowDestroyed:
      wake(resolver_tx);
      if (ev.window_id && ev.space_id) {
        if (*named == N::SpaceWindowCreated)
          spaces_tx.send_and_forget(spaces::Event::SpaceWindowAdded{SpaceId{*ev.space_id}, *ev.window_id});
        else
          spaces_tx.send_and_forget(spaces::Event::SpaceWindowRemoved{SpaceId{*ev.space_id}, *ev.window_id});
      }
      break;
    case N::SpaceCreated:
      if (ev.space_id) spaces_tx.send_and_forget(spaces::Event::SpaceAdded{SpaceId{*ev.space_id}});
      break;
    case N::SpaceDestroyed:
      if (ev.space_id) spaces_tx.send_and_forget(spaces::Event::SpaceRemoved{SpaceId{*ev.space_id}});
      break;
    case N::SpaceCurrentChanged:
      spaces_tx.send_and_forget(spaces::Event::ActiveSpaceDidChange{});
      break;
    case N::SpaceWindowManagementCapabilitiesChanged:
    case N::ManagedSpaceMembershipUpdated:
      spaces_tx.send_and_forget(spaces::Event::ManagedSpacesChanged{});
      break;
    default:
      break;
  }
}

WindowNotify::WindowNotify(velmora::Sender<reactor::Event> events_tx, velmora::Sender<spaces::Event> spaces_tx,
                           velmora::Receiver<Request> requests, std::vector<CGSEventType> initial_events,
                           std::optional<model::WindowTxStore> tx_store, Platform platform)
    : initial_events_(std::move(initial_events)),
      events_tx_(std::move(events_tx)),
      spaces_tx_(std::move(spaces_tx)),
      requests_(std::move(requests)),
      tx_store_(std::move(tx_store)),
      platform_(std::make_shared<const Platform>(std::move(platform))) {
  auto [tx, rx] = velmora::channel<ResolverWake>();
  resolver_tx_ = std::move(tx);
  try {
    std::thread([rx = std::move(rx), events = events_tx_, platform = platform_]() mutable {
      velmora::set_thread_name("window-focus-resolver");
      run_focus_resolver(std::move(rx), std::move(events), std::move(platform));
    }).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn WindowServer focus resolver");
  }
}

std::pair<bool, int32_t> WindowNotify::subscribe(CGSEventType type) {
  auto [status, receiver] = platform_->register_type(type);
  if (status != 0 || !receiver) return {true, status};
  try {
    std::thread(forwarding_loop, std::move(*receiver), type, events_tx_, spaces_tx_, tx_store_, *resolver_tx_,
                platform_)
        .detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
  return {false, 0};
}

void WindowNotify::initial_subscriptions() {
  for (const auto& type : initial_events_) {
    auto [failed, status] = subscribe(type);
    if (failed) {
      velmora::log::debug(kTarget, fmt::format("initial subscribe for {} failed (res={})", type.display_text(), status));
    } else {
      subscribed_.insert(type);
      velmora::log::debug(kTarget, fmt::format("initial subscription succeeded for event {}", type.display_text()));
    }
  }
}

void WindowNotify::handle_request(Request request) {
  if (auto* sub = std::get_if<Subscribe>(&request)) {
    if (subscribed_.count(sub->type)) {
      velmora::log::debug(kTarget, fmt::format("already subscribed to event {}", sub->type.display_text()));
      return;
    }
    auto [failed, status] = subscribe(sub->type);
    if (failed) {
      velmora::log::debug(kTarget,
                          fmt::format("failed to register event {} (res={})", sub->type.display_text(), status));
      return;
    }
    subscribed_.insert(sub->type);
    velmora::log::debug(kTarget, fmt::format("subscribed to event {}", sub->type.display_text()));
  } else if (auto* req = std::get_if<RequestWindowNotifications>(&request)) {
    platform_->request_notifications(req->window_ids);
  }
}

bool WindowNotify::take(velmora::Envelope<Request> env) {
  auto entered = env.span.enter();
  if (std::holds_alternative<Stop>(env.message)) {
    velmora::log::debug(kTarget, "received Stop request");
    return false;
  }
  handle_request(std::move(env.message));
  return true;
}

velmora::Task<void> WindowNotify::run() {
  initial_subscriptions();
  while (auto env = co_await velmora::recv(requests_))
    if (!take(std::move(*env))) break;
  velmora::log::debug(kTarget, "WindowNotify actor exiting");
}

void WindowNotify::run_blocking() {
  initial_subscriptions();
  while (auto env = requests_.recv())
    if (!take(std::move(*env))) break;
  velmora::log::debug(kTarget, "WindowNotify actor exiting");
}

}  // namespace quarn_wm::actor::window_notify
