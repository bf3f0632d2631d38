// The actor's request inbox: batches, frame writes, animation and
// interactive frames, inventory refresh, activation, closing and stopping.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "actor/app/app_platform.hpp"
#include "actor/app/app_state.hpp"
#include "sys/event.hpp"

namespace quarn_wm::actor::app {

namespace log = velmora::log;

namespace {

std::string rect_text(const CGRect& r) {
  return fmt::format("CGRect {{ origin: CGPoint {{ x: {}, y: {} }}, size: CGSize {{ width: {}, height: {} }} }}", r.x,
                     r.y, r.width, r.height);
}
std::string point_text(const Point& p) { return fmt::format("CGPoint {{ x: {}, y: {} }}", p.x, p.y); }
std::string bool_text(bool b) { return b ? "true" : "false"; }

template <class T, class F>
std::string list_text(const std::vector<T>& items, F&& one) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + one(items[i]);
  return out + "]";
}

bool asks_enhanced_ui_off(const Request& r) {
  if (auto* v = std::get_if<Request::SetWindowFrame>(&r.value)) return v->enhanced_ui;
  if (auto* v = std::get_if<Request::SetBatchWindowFrame>(&r.value)) return v->enhanced_ui;
  if (auto* v = std::get_if<Request::SetWorkspaceSwitchPositions>(&r.value)) return v->enhanced_ui;
  if (auto* v = std::get_if<Request::SetWindowPos>(&r.value)) return v->enhanced_ui;
  return false;
}

// Size, position, size. The first size grows no side: the window shrinks
// where it must where it stands, moves, then takes its new size, so on the
// way it covers nothing that neither its old nor its new frame covers.
// Grown first at its old place, a window bound for a far corner could lie
// mostly on the display beside, and the window server would move it there.
// `now`, the size it has, when the caller knows it; else it is read.
void write_whole_frame(const AXUIElement& element, const CGRect& frame,
                       std::optional<velmora::platform::Size> now = std::nullopt) {
  if (!now)
    if (const auto read = element.frame()) now = read->size();
  auto first = frame.size();
  if (now) {
    first.width = std::min(first.width, now->width);
    first.height = std::min(first.height, now->height);
  }
  (void)element.set_size(first);
  (void)element.set_position(frame.origin());
  (void)element.set_size(frame.size());
}

// A coordinate that is not a number never matches.
bool same_origin(const CGRect& frame, const Point& p) { return frame.x == p.x && frame.y == p.y; }

}  // namespace

std::string debug_text(const Request& request) {
  return std::visit(
      [](const auto& r) -> std::string {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, Request::Terminate>) {
          return "Terminate";
        } else if constexpr (std::is_same_v<T, Request::RefreshWindowInventory>) {
          return fmt::format("RefreshWindowInventory(WindowInventoryToken {{ request_id: {}, topology_revision: {} }})",
                             r.token.request_id, r.token.topology_revision);
        } else if constexpr (std::is_same_v<T, Request::ApplicationGloballyActivated>) {
          return fmt::format("ApplicationGloballyActivated({})", r.pid);
        } else if constexpr (std::is_same_v<T, Request::WindowMaybeDestroyed>) {
          return fmt::format("WindowMaybeDestroyed({})", wid_text(r.window));
        } else if constexpr (std::is_same_v<T, Request::CloseWindow>) {
          return fmt::format("CloseWindow({})", r.window_server_id ? "Some(" + r.window_server_id->debug_text() + ")"
                                                                   : std::string("None"));
        } else if constexpr (std::is_same_v<T, Request::SetWindowFrame>) {
          return fmt::format("SetWindowFrame({}, {}, {}, {})", wid_text(r.window), rect_text(r.frame), r.txid,
                             bool_text(r.enhanced_ui));
        } else if constexpr (std::is_same_v<T, Request::SetBatchWindowFrame>) {
          return fmt::format("SetBatchWindowFrame({}, {}, {})", list_text(r.frames, [](const auto& e) {
                               return fmt::format("({}, {})", wid_text(e.first), rect_text(e.second));
                             }),
                             r.txid, bool_text(r.enhanced_ui));
        } else if constexpr (std::is_same_v<T, Request::SetWorkspaceSwitchPositions>) {
          return fmt::format("SetWorkspaceSwitchPositions({}, {}, {})", list_text(r.positions, [](const auto& e) {
                               return fmt::format("({}, {})", wid_text(e.first), point_text(e.second));
                             }),
                             r.txid, bool_text(r.enhanced_ui));
        } else if constexpr (std::is_same_v<T, Request::SetWindowPos>) {
          return fmt::format("SetWindowPos({}, {}, {}, {})", wid_text(r.window), point_text(r.origin), r.txid,
                             bool_text(r.enhanced_ui));
        } else if constexpr (std::is_same_v<T, Request::AnimationFrame>) {
          return fmt::format("AnimationFrame {{ wid: {}, frame: {}, set_size: {}, txid: {} }}", wid_text(r.wid),
                             rect_text(r.frame), bool_text(r.set_size), r.txid);
        } else if constexpr (std::is_same_v<T, Request::InteractiveFramesPending>) {
          return fmt::format("InteractiveFramesPending({})", InteractiveFrameQueue::kDebugText);
        } else if constexpr (std::is_same_v<T, Request::BeginWindowAnimation>) {
          return fmt::format("BeginWindowAnimation({})", wid_text(r.window));
        } else if constexpr (std::is_same_v<T, Request::EndWindowAnimation>) {
          return fmt::format("EndWindowAnimation({})", wid_text(r.window));
        } else {
          return fmt::format("Raise({}, CancellationToken, {}, {})", list_text(r.windows, wid_text), r.sequence_id,
                             reactor::name_of(r.quiet));
        }
      },
      request.value);
}

bool State::handle_request_batch(std::vector<velmora::Envelope<Request>> requests) {
  bool acquired = false;
  for (const auto& env : requests)
    if (asks_enhanced_ui_off(env.message)) acquired = true;
  if (acquired) {
    Borrow borrow(*this);
    enhanced_ui_.acquire(app_);
  }
  const std::string pid_text = std::to_string(pid_);
  const std::string bundle_text = bundle_id_ ? fmt::format("Some(\"{}\")", *bundle_id_) : "None";
  bool stop = false;
  for (auto& env : requests) {
    Borrow borrow(*this);
    auto entered = env.span.enter();
    // A batch's text names every window; it is written only when logged or
    // when the batch fails (its frames are read, never moved, so the text is
    // the same afterwards). Other requests are written before they run.
    const bool logged = log::enabled(log::Level::Debug, kLogTarget);
    const bool deferred = !logged && std::holds_alternative<Request::SetBatchWindowFrame>(env.message.value);
    std::string text = deferred ? std::string() : debug_text(env.message);
    if (logged)
      log::debug(kLogTarget, "Got request",
                 {{"state.bundle_id", bundle_text}, {"state.pid", pid_text}, {"request", text}});
    RequestResult result = handle_request(env.message);
    if (result) {
      if (*result) {
        stop = true;
        break;
      }
      continue;
    }
    if (result.error().is_ax(kAXErrorCannotComplete) && is_terminated(pid_)) {
      log::warn(kLogTarget, "Application terminated without notification",
                {{"state.bundle_id", bundle_text}, {"state.pid", pid_text}});
      stop = true;
      break;
    }
    if (deferred) text = debug_text(env.message);
    log::warn(kLogTarget, fmt::format("Error handling request: {}", error_debug(result.error())),
              {{"state.bundle_id", bundle_text}, {"state.pid", pid_text}, {"request", text}});
  }
  Borrow borrow(*this);
  if (!stop) {
    while (!deferred_frames_.empty()) flush_deferred_frame(deferred_frames_.begin()->first);
  }
  if (acquired) enhanced_ui_.release(app_);
  return stop;
}

RequestResult State::handle_request(Request& request) {
  // A batch's text names every window: write it only when someone listens.
  auto span = log::enabled(log::Level::Info, kLogTarget)
                  ? log::Span::make(log::Level::Info, kLogTarget, "handle_request",
                                    {{"app", app_.debug_text()}, {"request", debug_text(request)}})
                  : log::Span{};
  auto entered = span.enter();
  return std::visit(
      [&](auto& r) -> RequestResult {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, Request::Terminate>) {
          return true;
        } else if constexpr (std::is_same_v<T, Request::RefreshWindowInventory>) {
          return refresh_window_inventory(r.token);
        } else if constexpr (std::is_same_v<T, Request::ApplicationGloballyActivated>) {
          application_globally_activated(r.pid);
          return false;
        } else if constexpr (std::is_same_v<T, Request::WindowMaybeDestroyed>) {
          if (r.window.pid == pid_ && windows_.count(r.window))
            send_event(Event::WindowInventoryRefreshRequested{pid_});
          return false;
        } else if constexpr (std::is_same_v<T, Request::CloseWindow>) {
          close_window(r.window_server_id);
          return false;
        } else if constexpr (std::is_same_v<T, Request::SetWindowFrame>) {
          return write_frame(r.window, r.frame, r.txid, true);
        } else if constexpr (std::is_same_v<T, Request::SetBatchWindowFrame>) {
          for (const auto& [wid, frame] : r.frames)
            if (auto written = write_frame(wid, frame, r.txid, true); !written) return written;
          return false;
        } else if constexpr (std::is_same_v<T, Request::SetWorkspaceSwitchPositions>) {
          for (const auto& [wid, point] : r.positions)
            if (auto written = write_frame(wid, CGRect{point.x, point.y, 0, 0}, r.txid, false); !written)
              return written;
          return false;
        } else if constexpr (std::is_same_v<T, Request::SetWindowPos>) {
          return set_window_pos(r.window, r.origin, r.txid);
        } else if constexpr (std::is_same_v<T, Request::AnimationFrame>) {
          deferred_frames_.insert_or_assign(r.wid, PendingFrame{log::Span::current(), r.frame, r.txid, r.set_size, false});
          return false;
        } else if constexpr (std::is_same_v<T, Request::InteractiveFramesPending>) {
          std::lock_guard lock(*r.queue.lock);
          r.queue.frames->notified = false;
          for (auto& [wid, e] : r.queue.frames->frames)
            deferred_frames_.insert_or_assign(wid, PendingFrame{log::Span::current(), e.frame, e.txid, e.set_size, true});
          r.queue.frames->frames.clear();
          return false;
        } else if constexpr (std::is_same_v<T, Request::BeginWindowAnimation>) {
          AppWindowState* w = window(r.window);
          if (!w) return std::unexpected(Error::not_found());
          begin_animation(r.window, *w);
          return false;
        } else if constexpr (std::is_same_v<T, Request::EndWindowAnimation>) {
          return end_animation(r.window);
        } else {
          if (raises_tx_) raises_tx_->send_and_forget(RaiseRequest{std::move(r.windows), r.cancel, r.sequence_id, r.quiet});
          return false;
        }
      },
      request.value);
}

AxResult<std::optional<CGRect>> State::read_back(WindowId wid) {
  AppWindowState* w = window(wid);
  if (!w) return std::optional<CGRect>();
  AXUIElement element = w->element;
  return handle_ax_result(wid, trace("frame", element, [&] { return element.frame(); }));
}

// Animation and interactive frames wait for the end of the batch, but a
// direct write that came after them is the newer word: a whole frame makes
// the waiting one pointless, and an origin alone is written over the waiting
// frame, which goes first. Applied after it, the older frame would put the
// window back where a drag or an animation had it.
void State::supersede_deferred_frame(WindowId wid, bool set_size) {
  if (set_size)
    deferred_frames_.erase(wid);
  else
    flush_deferred_frame(wid);
}

void State::flush_deferred_frame(WindowId wid) {
  if (auto applied = apply_deferred_frame(wid); !applied)
    log::warn(kLogTarget, "Failed to apply animation frame",
              {{"wid", wid_text(wid)}, {"err", error_debug(applied.error())}});
}

// One direct write: the whole frame, or (without `set_size`) the origin.
RequestResult State::write_frame(WindowId wid, CGRect frame, TransactionId txid, bool set_size) {
  supersede_deferred_frame(wid, set_size);
  AppWindowState* w = window(wid);
  if (!w) return false;
  w->last_txid = txid;
  w->interactive_write = false;
  if (set_size)
    write_whole_frame(w->element, frame);
  else
    (void)w->element.set_position(frame.origin());
  auto read = read_back(wid);
  if (!read) return std::unexpected(read.error());
  if (*read) send_event(Event::WindowFrameChanged{wid, **read, txid, Requested{true}, std::nullopt});
  return false;
}

RequestResult State::set_window_pos(WindowId wid, Point point, TransactionId txid) {
  supersede_deferred_frame(wid, false);
  AppWindowState* w = window(wid);
  if (!w) return false;
  w->last_txid = txid;
  w->interactive_write = false;
  (void)w->element.set_position(point);
  auto read = read_back(wid);
  if (!read) return std::unexpected(read.error());
  if (!*read) return false;
  if (!same_origin(**read, point)) {
    log::warn(kLogTarget, "set_position failed, retrying");
    if (AppWindowState* again = window(wid)) (void)again->element.set_position(point);
    read = read_back(wid);
    if (!read) return std::unexpected(read.error());
    if (!*read) return false;
  }
  send_event(Event::WindowFrameChanged{wid, **read, txid, Requested{true}, std::nullopt});
  return false;
}

void State::begin_animation(WindowId, AppWindowState& w) {
  const bool was = w.animating;
  w.animating = true;
  w.last_animation_frame.reset();
  if (!was) enhanced_ui_.acquire(app_);
  unwatch_frame_changes(w.element);
}

RequestResult State::end_animation(WindowId wid) {
  if (auto flushed = apply_deferred_frame(wid); !flushed)
    log::warn(kLogTarget, "Failed to flush animation frame on end",
              {{"wid", wid_text(wid)}, {"err", error_debug(flushed.error())}});
  AppWindowState* w = window(wid);
  if (!w) return false;
  const bool was = w->animating;
  w->animating = false;
  std::optional<CGRect> last = std::exchange(w->last_animation_frame, std::nullopt);
  const std::optional<TransactionId> txid = reported_txid(*w);
  if (last) write_whole_frame(w->element, *last, last->size());
  if (was) enhanced_ui_.release(app_);
  AXUIElement element = w->element;
  WsidCache cache = w->window_server_id ? WsidCache(w->window_server_id->value) : std::nullopt;
  const std::optional<WindowId> found = window_id_for_element(element, cache);
  for (AxNotificationKind kind : {AxNotificationKind::WindowMoved, AxNotificationKind::WindowResized}) {
    const uint64_t data = found ? registration_data(kind, found->idx) : uint64_t(kind);
    if (auto added = observer_.add_notification_with_data(element, notification_name(kind), data); !added)
      log::debug(kLogTarget, fmt::format("Adding notification failed with error {}", added.error().to_string()),
                 {{"notif", std::string(notification_name(kind))}, {"elem", element.debug_text()}});
  }
  auto read = read_back(wid);
  if (!read) return std::unexpected(read.error());
  if (*read) send_event(Event::WindowFrameChanged{wid, **read, txid, Requested{true}, std::nullopt});
  return false;
}

AxResult<void> State::apply_deferred_frame(WindowId wid) {
  auto it = deferred_frames_.find(wid);
  if (it == deferred_frames_.end()) return {};
  PendingFrame pending = std::move(it->second);
  deferred_frames_.erase(it);
  auto entered = pending.span.enter();
  AppWindowState* w = window(wid);
  if (!w) return std::unexpected(Error::not_found());
  w->last_txid = pending.txid;
  w->interactive_write = pending.from_interactive;
  if (pending.set_size) {
    // While it animates, the window has the size of the last frame written
    // (cleared when the animation begins): no read on every frame.
    const std::optional<CGRect> before = std::exchange(w->last_animation_frame, pending.frame);
    write_whole_frame(w->element, pending.frame,
                      w->animating && before ? std::optional<velmora::platform::Size>(before->size()) : std::nullopt);
  } else {
    (void)w->element.set_position(pending.frame.origin());
  }
  return {};
}

std::optional<TransactionId> State::reported_txid(const AppWindowState& w) const {
  if (tx_store_ && w.window_server_id) {
    if (auto record = tx_store_->get(*w.window_server_id)) {
      if (!record->target && w.last_txid == 0) return std::nullopt;
      return record->target ? record->txid : w.last_txid;
    }
  }
  if (w.last_txid == 0) return std::nullopt;
  return w.last_txid;
}

// ---- inventory, activation, closing ------------------------------------------

RequestResult State::refresh_window_inventory(const WindowInventoryToken& token) {
  auto listed_elements = app_.elements_attribute("AXWindows");
  if (!listed_elements && !listed_elements.error().is_not_found()) {
    send_event(Event::WindowsDiscovered{pid_, token, false, {}, {}});
    return std::unexpected(listed_elements.error());
  }
  std::vector<std::pair<AXUIElement, WsidCache>> listed;
  if (listed_elements)
    for (auto& e : *listed_elements) listed.emplace_back(std::move(e), std::nullopt);
  const auto snapshot = visible_windows_snapshot(listed);

  std::vector<std::pair<WindowId, WindowInfo>> found;
  std::vector<WindowId> known_visible;
  std::set<WindowId> reported;
  for (auto& [element, cache] : listed) {
    if (!cache)
      if (auto n = element.window_id(); n && *n != 0) cache = *n;
    std::optional<WindowServerInfo> record;
    if (cache)
      if (auto it = snapshot.find(*cache); it != snapshot.end()) record = it->second;
    const bool visible = record || !cache;
    SnapshotEntry entry(record);
    auto described = window_info_from_ax(element, entry, cache);
    if (!described) {
      WsidCache again = cache;
      auto id = window_id_for_element(element, again);
      log::trace(kLogTarget, "Failed to refresh window info; will retry later",
                 {{"id", id ? "Some(" + wid_text(*id) + ")" : std::string("None")},
                  {"err", error_debug(described.error())}});
      continue;
    }
    WindowInfo info = std::move(*described);
    if (is_ignored_window(element, info)) continue;
    apply_fixups(element, info);
    if (!visible && !info.is_minimized) {
      log::trace(kLogTarget, "Ignoring AX window without a visible CG window",
                 {{"pid", std::to_string(pid_)}, {"wsid", std::to_string(cache.value_or(0))}});
      continue;
    }
    std::optional<WindowId> wid = window_id_for_element(element, cache);
    if (!wid) {
      auto admitted = register_window(element, SnapshotEntry(record), cache);
      if (!admitted) continue;
      wid = admitted->wid;
      info = std::move(admitted->info);
    }
    if (!reported.insert(*wid).second) continue;
    if (auto it = windows_.find(*wid); it != windows_.end() && !(it->second.element == element))
      rebind(*wid, it->second, element, info);
    if (!info.is_minimized) known_visible.push_back(*wid);
    found.emplace_back(*wid, std::move(info));
  }
  send_event(Event::WindowsDiscovered{pid_, token, true, std::move(found), std::move(known_visible)});
  return false;
}

void State::rebind(WindowId wid, AppWindowState& w, const AXUIElement& element, const WindowInfo& info) {
  unwatch_superseded_element(w.element);
  const bool registered = watch_window(element, wid.idx);
  if (!registered && w.is_registered) {
    // The new element is worse off than the old one: keep the old.
    unwatch_superseded_element(element);
    (void)watch_window(w.element, wid.idx);
    return;
  }
  if (w.animating) unwatch_frame_changes(element);
  window_ids_.erase(w.element);
  window_ids_.insert_or_assign(element, wid);
  w.element = element;
  w.is_registered = registered;
  if (info.sys_id) w.window_server_id = info.sys_id;
  w.title = info.title;
  log::debug(kLogTarget, "Rebound window to refreshed AX element", {{"wid", wid_text(wid)}});
}

void State::application_globally_activated(int32_t pid) {
  if (pid != pid_) return;
  Quiet quiet = Quiet::No;
  std::optional<WindowId> hint;
  if (pending_activation_) {
    std::tie(quiet, hint) = take_pending_activation();
  } else if (auto last = std::exchange(last_activation_, std::nullopt)) {
    if (clock_->monotonic() - last->first < std::chrono::seconds(1)) quiet = last->second;
  }
  is_frontmost_ = true;
  if (!on_main_window_changed(hint, true) && main_window_) {
    main_window_.reset();
    send_event(Event::ApplicationMainWindowChanged{pid_, std::nullopt, Quiet::No});
  }
  send_event(Event::ApplicationActivated{pid_, quiet});
}

void State::close_window(std::optional<WindowServerId> wsid) {
  if (wsid) {
    if (int32_t err = sys::window_server::make_key_window(pid_, *wsid)) {
      log::warn(kLogTarget, "Failed to focus close target",
                {{"pid", std::to_string(pid_)}, {"wsid", std::to_string(wsid->value)}, {"err", std::to_string(err)}});
      return;
    }
  }
  if (!sys::event::post_command_w(pid_))
    log::warn(kLogTarget, "Failed to post Command-W",
              {{"pid", std::to_string(pid_)},
               {"window_server_id", wsid ? "Some(" + wsid->debug_text() + ")" : std::string("None")}});
}

}  // namespace quarn_wm::actor::app
