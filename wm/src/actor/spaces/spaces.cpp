#include "actor/spaces/spaces.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "sys/dispatch.hpp"
#include "sys/main_queue.hpp"
#include "sys/skylight.hpp"
#include "sys/window_server.hpp"
#include "velmora/log.hpp"
#include "velmora/run_loop.hpp"

namespace quarn_wm::actor::spaces {

namespace {

constexpr std::string_view kTarget = "quarn_wm::actor::spaces";
constexpr uint8_t kGiveUpAfter = 9;
constexpr auto k0ms = std::chrono::milliseconds(0);
constexpr auto k50ms = std::chrono::milliseconds(50);
constexpr auto k100ms = std::chrono::milliseconds(100);
constexpr uint64_t kQuietMicros = 350000;

using velmora::Nanos;

class ActualSystem : public SpacesSystem {
 public:
  std::optional<std::pair<std::vector<ScreenInfo>, CoordinateConverter>> refresh_snapshot() override {
    return cache_.refresh_snapshot();
  }
  void bump_generation(uint64_t by) override { cache_.generation += by; }
  void set_frozen(bool frozen) override { cache_.frozen = frozen; }
  int space_type(SpaceId space) override {
    return velmora::platform::SimDesktop::shared().wsSpaceGetType(sys::skylight::main_connection_id(), space.value);
  }
  std::optional<std::string> active_menu_bar_display_uuid() override {
    return sys::screen::active_menu_bar_display_uuid();
  }
  std::optional<SpaceId> active_space_number() override { return sys::screen::get_active_space_number(); }
  std::map<std::string, std::vector<SpaceId>> managed_display_space_ids() override {
    return sys::screen::managed_display_space_ids();
  }
  std::vector<WindowServerId> windows_on_space(SpaceId space) override {
    uint64_t ids[] = {space.value};
    return sys::window_server::space_window_list_for_connection(ids, 0, true);
  }
  std::vector<uint64_t> window_spaces(WindowServerId w) override { return sys::window_server::window_spaces(w); }
  std::optional<uint64_t> window_space(WindowServerId w) override { return sys::window_server::window_space(w); }
  bool windowserver_quiet_for_us(uint64_t micros) override {
    return sys::window_server::windowserver_quiet_for_us(micros);
  }
  void dispatch_after(Nanos delay, std::function<void()> job) override {
    sys::dispatch::after_main(delay, std::move(job));
  }

 private:
  sys::screen::ScreenCache cache_;
};

std::vector<std::optional<SpaceId>> spaces_of(const std::vector<ScreenInfo>& screens) {
  std::vector<std::optional<SpaceId>> out;
  for (const auto& s : screens) out.push_back(s.space);
  return out;
}

const ScreenInfo* by_uuid(const std::vector<ScreenInfo>& screens, const std::string& uuid) {
  for (const auto& s : screens)
    if (s.display_uuid == uuid) return &s;
  return nullptr;
}

const ScreenInfo* by_id(const std::vector<ScreenInfo>& screens, ScreenId id) {
  for (const auto& s : screens)
    if (s.id == id) return &s;
  return nullptr;
}

bool shown(const std::vector<ScreenInfo>& screens, SpaceId space) {
  for (const auto& s : screens)
    if (s.space == space) return true;
  return false;
}

std::optional<SpaceId> first_space(const std::vector<ScreenInfo>& screens) {
  for (const auto& s : screens)
    if (s.space) return s.space;
  return std::nullopt;
}

}  // namespace

std::unique_ptr<SpacesSystem> actual_spaces_system() { return std::make_unique<ActualSystem>(); }

std::atomic<uint64_t>& churn_generation() {
  static std::atomic<uint64_t> v{0};
  return v;
}
std::atomic<uint64_t>& churn_reconfig_flags() {
  static std::atomic<uint64_t> v{0};
  return v;
}

bool valid_spaces(const std::vector<ScreenInfo>& screens, const std::function<int(SpaceId)>& space_type) {
  if (screens.empty()) return false;
  std::set<SpaceId> seen;
  for (const auto& s : screens) {
    if (!s.space) return false;
    if (!seen.insert(*s.space).second && space_type(*s.space) != kFullscreenSpace) return false;
  }
  return true;
}

std::pair<std::unique_ptr<SpacesActor>, velmora::Receiver<Event>> SpacesActor::create(
    velmora::Sender<reactor::Event> events_tx, velmora::Sender<wm_controller::WmEvent> wm_tx,
    std::unique_ptr<SpacesSystem> system) {
  velmora::RunLoop* main = sys::main_queue::main_loop();
  if (main && velmora::RunLoop::current_if_any() != main) {
    std::fprintf(stderr, "SpacesActor::new must be called on the main thread\n");
    std::abort();
  }
  auto [tx, rx] = velmora::channel<Event>();
  auto actor = std::make_unique<SpacesActor>(std::move(events_tx), std::move(wm_tx), std::move(tx), std::move(system));
  return {std::move(actor), std::move(rx)};
}

SpacesActor::SpacesActor(velmora::Sender<reactor::Event> events_tx, velmora::Sender<wm_controller::WmEvent> wm_tx,
                         velmora::Sender<Event> self_tx, std::unique_ptr<SpacesSystem> system)
    : events_tx_(std::move(events_tx)),
      wm_tx_(std::move(wm_tx)),
      self_tx_(std::move(self_tx)),
      system_(std::move(system)) {}

velmora::Task<void> SpacesActor::run(std::unique_ptr<SpacesActor> actor, velmora::Receiver<Event> inbox) {
  while (auto env = co_await velmora::recv(inbox)) {
    auto entered = env->span.enter();
    actor->handle_event(std::move(env->message));
  }
}

bool SpacesActor::fullscreen(std::optional<SpaceId> s) { return s && system_->space_type(*s) == kFullscreenSpace; }

bool SpacesActor::valid(const std::vector<ScreenInfo>& screens) {
  return valid_spaces(screens, [this](SpaceId s) { return system_->space_type(s); });
}

void SpacesActor::schedule_refresh(Nanos delay, uint8_t attempt) {
  if (attempt == 0 && (display_churn_ || refresh_scheduled_)) return;
  refresh_scheduled_ = true;
  system_->dispatch_after(delay, [tx = self_tx_, attempt] { tx.send_and_forget(Event::RefreshTick{attempt}); });
}

void SpacesActor::schedule_churn_check(uint64_t epoch, uint8_t attempt) {
  system_->dispatch_after(k100ms,
                          [tx = self_tx_, epoch, attempt] { tx.send_and_forget(Event::ChurnCheck{epoch, attempt}); });
}

bool SpacesActor::try_refresh(bool force) {
  if (refresh_scheduled_ || display_churn_) return false;
  auto snap = system_->refresh_snapshot();
  if (!snap || !valid(snap->first)) return false;
  if (!force && last_sent_spaces_ && *last_sent_spaces_ == spaces_of(snap->first)) return false;
  forward(std::move(snap->first), snap->second);
  return true;
}

void SpacesActor::forward(std::vector<ScreenInfo> screens, CoordinateConverter converter) {
  converter_ = converter;
  ForwardedSpaceState state = compute_state(std::move(screens));
  last_sent_spaces_ = spaces_of(state.screens);
  space_change_pending_ = false;
  wm_tx_.send_and_forget(wm_controller::SpaceStateUpdated{std::move(state), converter});
}

std::map<WindowServerId, SpaceId> SpacesActor::window_map_for(const std::vector<ScreenInfo>& screens) {
  std::vector<SpaceId> spaces;
  for (const auto& s : screens)
    if (s.space && std::find(spaces.begin(), spaces.end(), *s.space) == spaces.end()) spaces.push_back(*s.space);
  auto displayed = [&](SpaceId s) { return std::find(spaces.begin(), spaces.end(), s) != spaces.end(); };
  std::map<WindowServerId, SpaceId> map;
  for (SpaceId space : spaces) {
    for (WindowServerId w : system_->windows_on_space(space)) {
      auto it = map.find(w);
      if (it == map.end()) {
        map.emplace(w, space);
        continue;
      }
      if (it->second == space) continue;
      // Listed on two displayed spaces: keep what we knew, else its own first space.
      if (auto known = window_space_map_.find(w); known != window_space_map_.end() && displayed(known->second)) {
        it->second = known->second;
        continue;
      }
      auto all = system_->window_spaces(w);
      std::optional<SpaceId> pick;
      for (uint64_t s : all)
        if (system_->space_type(SpaceId{s}) == kUserSpace) {
          pick = SpaceId{s};
          break;
        }
      if (!pick && !all.empty()) pick = SpaceId{all.front()};
      if (pick && displayed(*pick)) it->second = *pick;
    }
  }
  return map;
}

ForwardedSpaceState SpacesActor::compute_state(std::vector<ScreenInfo> screens) {
  const std::vector<ScreenInfo> prev = last_screens_;
  ForwardedSpaceState st;

  // 1. Fullscreen spaces of the incoming screens.
  for (const auto& s : screens)
    if (fullscreen(s.space)) st.fullscreen_spaces.insert(*s.space);

  // 2. A display that just went fullscreen can make the window server report
  //    another display's space on its neighbour for a moment: put those back.
  bool went_fullscreen = false;
  for (const auto& s : screens) {
    if (!fullscreen(s.space)) continue;
    const ScreenInfo* before = by_uuid(prev, s.display_uuid);
    if (before && before->space && !fullscreen(before->space)) {
      went_fullscreen = true;
      break;
    }
  }
  if (went_fullscreen) {
    for (auto& s : screens) {
      const ScreenInfo* before = by_uuid(prev, s.display_uuid);
      if (!before || !s.space || !before->space) continue;
      if (fullscreen(s.space) || fullscreen(before->space) || *s.space == *before->space) continue;
      bool elsewhere_before = false;
      for (const auto& p : prev)
        if (p.display_uuid != s.display_uuid && p.space == s.space) elsewhere_before = true;
      if (elsewhere_before) s.space = before->space;
    }
  }

  // 3. Only user spaces stay.
  for (auto& s : screens)
    if (s.space && system_->space_type(*s.space) != kUserSpace) s.space.reset();

  // 4, 5. Display set and topology.
  std::set<std::string> prev_uuids, uuids;
  for (const auto& p : prev) prev_uuids.insert(p.display_uuid);
  for (const auto& s : screens) uuids.insert(s.display_uuid);
  st.display_set_changed = prev_uuids != uuids;
  bool topology = prev.size() != screens.size() || st.display_set_changed;
  for (size_t i = 0; !topology && i < screens.size(); ++i) topology = screens[i].display_uuid != prev[i].display_uuid;
  for (const auto& s : screens)
    if (const ScreenInfo* p = by_uuid(prev, s.display_uuid); p && p->frame != s.frame) topology = true;
  st.topology_changed = topology;

  // 6.
  st.should_force_refresh_layout = topology && (has_seen_display_set_ || !prev.empty());

  // 7. Resized spaces, compared at whole points.
  for (const auto& s : screens) {
    if (!s.space) continue;
    const ScreenInfo* p = prev.empty() ? nullptr : by_id(prev, s.id);
    const bool changed = prev.empty() || !p || std::round(s.frame.width) != std::round(p->frame.width) ||
                         std::round(s.frame.height) != std::round(p->frame.height);
    if (changed) st.resized_spaces.emplace_back(*s.space, velmora::platform::Size{s.frame.width, s.frame.height});
  }

  // 8.
  std::set<SpaceId> seen;
  bool all_spaces = true, distinct = true;
  for (const auto& s : screens) {
    if (!s.space)
      all_spaces = false;
    else if (!seen.insert(*s.space).second)
      distinct = false;
  }
  st.allow_space_remap = st.should_force_refresh_layout && all_spaces && distinct;

  // 9. Space remaps and the last user space of each display.
  std::map<SpaceId, std::string> inverse;
  for (const auto& [uuid, space] : last_user_space_by_display_) inverse[space] = uuid;
  std::set<std::string> done;
  for (const auto& s : screens) {
    if (!s.space || s.display_uuid.empty() || !done.insert(s.display_uuid).second) continue;
    if (auto it = inverse.find(*s.space); it != inverse.end() && it->second != s.display_uuid) continue;
    if (auto it = last_user_space_by_display_.find(s.display_uuid);
        it != last_user_space_by_display_.end() && it->second != *s.space && !shown(screens, it->second) &&
        st.allow_space_remap)
      st.space_remaps.emplace_back(it->second, *s.space);
    last_user_space_by_display_[s.display_uuid] = *s.space;
  }

  // 10. The menu-bar space.
  auto active = system_->active_space_number();
  if (active && shown(screens, *active))
    st.menu_bar_space = active;
  else
    st.menu_bar_space = first_space(screens);

  // 11. The space commands address.
  auto menu_uuid = system_->active_menu_bar_display_uuid();
  active = system_->active_space_number();
  const ScreenInfo* menu_screen = menu_uuid ? by_uuid(screens, *menu_uuid) : nullptr;
  if (menu_screen && menu_screen->space) {
    st.command_space = menu_screen->space;
    menu_bar_display_uuid_ = menu_uuid;
  } else {
    st.command_space = active && shown(screens, *active) ? active : first_space(screens);
    menu_bar_display_uuid_.reset();
    if (st.command_space)
      for (const auto& s : screens)
        if (s.space == st.command_space) {
          menu_bar_display_uuid_ = s.display_uuid;
          break;
        }
  }

  // 12.
  display_space_ids_ = system_->managed_display_space_ids();
  if (!screens.empty()) has_seen_display_set_ = true;
  window_space_map_ = window_map_for(screens);
  last_screens_ = screens;

  // 13.
  st.releases_lifecycle_refresh_quarantine = lifecycle_refresh_pending_;
  lifecycle_refresh_pending_ = false;
  st.releases_display_churn_refresh_quarantine = true;
  st.topology_window_delta = std::exchange(pending_topology_delta_, std::nullopt);
  for (const auto& s : screens)
    if (s.space) st.active_spaces.insert(*s.space);
  st.active_window_spaces = window_space_map_;
  st.display_space_ids = display_space_ids_;
  st.last_user_space_by_display = last_user_space_by_display_;
  st.has_seen_display_set = has_seen_display_set_;
  st.screens = std::move(screens);
  return st;
}

void SpacesActor::end_churn(uint64_t epoch, bool refresh_now) {
  if (epoch != churn_epoch_ || !display_churn_) return;
  display_churn_ = false;
  churn_epoch_ = epoch + 1;
  churn_flags_ = 0;
  churn_baseline_.reset();
  churn_active().store(false, std::memory_order_seq_cst);
  churn_reconfig_flags().store(0, std::memory_order_seq_cst);
  churn_generation().fetch_add(1, std::memory_order_seq_cst);
  if (refresh_now) schedule_refresh(k0ms, 0);
}

void SpacesActor::refresh_or_retry() {
  if (suspended()) {
    schedule_refresh(k0ms, 0);
    return;
  }
  if (!try_refresh(true)) schedule_refresh(k100ms, 0);
}

void SpacesActor::resume_steps() {
  if (display_churn_) schedule_churn_check(churn_epoch_, 0);
  lifecycle_refresh_pending_ = true;
  schedule_refresh(k100ms, 0);
}

void SpacesActor::handle_event(Event event) {
  std::visit(
      [this](auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Event::WillSleep>) {
          sleeping_ = true;
          lifecycle_refresh_pending_ = false;
          events_tx_.send_and_forget(reactor::Event::SystemWillSleep{});
          system_->set_frozen(true);
        } else if constexpr (std::is_same_v<T, Event::DidWake>) {
          sleeping_ = false;
          events_tx_.send_and_forget(reactor::Event::SystemWoke{});
          system_->set_frozen(false);
          system_->bump_generation(2);
          resume_steps();
        } else if constexpr (std::is_same_v<T, Event::SessionResignedActive>) {
          if (session_inactive_) return;
          session_inactive_ = true;
          lifecycle_refresh_pending_ = false;
          events_tx_.send_and_forget(reactor::Event::SessionDidResignActive{});
        } else if constexpr (std::is_same_v<T, Event::SessionBecameActive>) {
          if (!session_inactive_) return;
          session_inactive_ = false;
          events_tx_.send_and_forget(reactor::Event::SessionDidBecomeActive{});
          system_->bump_generation(1);
          resume_steps();
        } else if constexpr (std::is_same_v<T, Event::ActiveDisplayDidChange>) {
          on_active_display_changed();
        } else if constexpr (std::is_same_v<T, Event::ActiveSpaceDidChange>) {
          space_change_pending_ = true;
          if (suspended() || !try_refresh(false)) schedule_refresh(k50ms, 0);
        } else if constexpr (std::is_same_v<T, Event::ScreenParametersDidChange>) {
          system_->bump_generation(1);
          schedule_refresh(k100ms, 0);
        } else if constexpr (std::is_same_v<T, Event::DisplayReconfigured>) {
          on_display_reconfigured(e);
        } else if constexpr (std::is_same_v<T, Event::ManagedSpacesChanged>) {
          refresh_or_retry();
        } else if constexpr (std::is_same_v<T, Event::SpaceAdded> || std::is_same_v<T, Event::SpaceRemoved>) {
          if (!suspended()) {
            int type = system_->space_type(e.space);
            if (type == kUserSpace || type == kFullscreenSpace) {
              if constexpr (std::is_same_v<T, Event::SpaceAdded>)
                events_tx_.send_and_forget(reactor::Event::SpaceCreated{e.space});
              else
                events_tx_.send_and_forget(reactor::Event::SpaceDestroyed{e.space});
            }
          }
          refresh_or_retry();
        } else if constexpr (std::is_same_v<T, Event::SpaceWindowAdded>) {
          on_space_window_added(e);
        } else if constexpr (std::is_same_v<T, Event::SpaceWindowRemoved>) {
          on_space_window_removed(e);
        } else if constexpr (std::is_same_v<T, Event::RefreshTick>) {
          on_refresh_tick(e.attempt);
        } else if constexpr (std::is_same_v<T, Event::ChurnCheck>) {
          on_churn_check(e.epoch, e.attempt);
        }
      },
      event.value);
}

void SpacesActor::on_active_display_changed() {
  auto uuid = system_->active_menu_bar_display_uuid();
  if (uuid && uuid == menu_bar_display_uuid_) return;
  if (suspended()) {
    schedule_refresh(k0ms, 0);
    return;
  }
  if (uuid) {
    const ScreenInfo* s = by_uuid(last_screens_, *uuid);
    if (s && s->space) {
      menu_bar_display_uuid_ = uuid;
      events_tx_.send_and_forget(reactor::Event::ActiveDisplayChanged{s->space, s->space});
      return;
    }
  }
  if (!try_refresh(true)) schedule_refresh(k0ms, 0);
}

void SpacesActor::on_display_reconfigured(const Event::DisplayReconfigured& e) {
  const uint32_t known = e.flags.bits() & DisplayReconfigFlags::kAll;
  if ((known & ~DisplayReconfigFlags::BEGIN_CONFIGURATION) == 0) return;
  const bool was_churning = display_churn_;
  display_churn_ = true;
  churn_flags_ |= e.flags.bits();
  ++churn_epoch_;
  churn_baseline_.reset();
  last_sent_spaces_.reset();
  if (was_churning) {
    churn_reconfig_flags().fetch_or(e.flags.bits(), std::memory_order_seq_cst);
  } else {
    churn_window_spaces_ = window_space_map_;
    churn_active().store(true, std::memory_order_seq_cst);
    churn_generation().fetch_add(1, std::memory_order_seq_cst);
    churn_reconfig_flags().store(e.flags.bits(), std::memory_order_seq_cst);
    events_tx_.send_and_forget(reactor::Event::DisplayChurnBegin{});
  }
  system_->bump_generation(1);
  schedule_churn_check(churn_epoch_, 0);
}

void SpacesActor::on_space_window_added(const Event::SpaceWindowAdded& e) {
  if (suspended()) return;
  const WindowServerId w{e.window};
  window_space_map_[w] = e.space;
  const int type = system_->space_type(e.space);
  if (type != kUserSpace && type != kFullscreenSpace) return;
  events_tx_.send_and_forget(reactor::Event::WindowServerAppeared{
      w, e.space, type == kFullscreenSpace ? reactor::SpaceKind::Fullscreen : reactor::SpaceKind::User});
}

void SpacesActor::on_space_window_removed(const Event::SpaceWindowRemoved& e) {
  if (suspended()) return;
  const WindowServerId w{e.window};
  window_space_map_.erase(w);
  auto now = system_->window_space(w);
  const int type = system_->space_type(e.space);
  if (type != kUserSpace && type != kFullscreenSpace) return;
  if (type == kUserSpace && now) {
    // Moved to another space rather than gone; or back on this one by the
    // time the report is read (a write that carried the window's centre over
    // a display edge for a moment, its size set before its place): either
    // way it has not vanished, and a refresh tells where it is.
    refresh_or_retry();
    return;
  }
  events_tx_.send_and_forget(reactor::Event::WindowServerDestroyed{
      w, e.space, type == kFullscreenSpace ? reactor::SpaceKind::Fullscreen : reactor::SpaceKind::User});
}

void SpacesActor::on_refresh_tick(uint8_t attempt) {
  if (suspended()) {
    refresh_scheduled_ = false;
    return;
  }
  const bool give_up = attempt > kGiveUpAfter;
  auto snap = system_->refresh_snapshot();
  if (snap && valid(snap->first)) {
    bool send = true;
    if (space_change_pending_ && last_sent_spaces_ && last_sent_spaces_->size() == snap->first.size())
      send = *last_sent_spaces_ != spaces_of(snap->first) || give_up;
    if (send) {
      refresh_scheduled_ = false;
      forward(std::move(snap->first), snap->second);
      space_change_pending_ = false;
    } else {
      schedule_refresh(k50ms, static_cast<uint8_t>(attempt + 1));
    }
    return;
  }
  if (give_up) {
    refresh_scheduled_ = false;
    if (lifecycle_refresh_pending_) schedule_refresh(k100ms, 0);
  } else {
    schedule_refresh(k100ms, static_cast<uint8_t>(attempt + 1));
  }
}

void SpacesActor::on_churn_check(uint64_t epoch, uint8_t attempt) {
  if (epoch != churn_epoch_ || !display_churn_) return;
  const bool give_up = attempt > kGiveUpAfter;
  auto snap = system_->refresh_snapshot();
  if (!snap) {
    if (give_up)
      end_churn(epoch, true);
    else
      schedule_churn_check(epoch, static_cast<uint8_t>(attempt + 1));
    return;
  }
  // No screen at all (the last display removed) is a state of its own once
  // it holds: it is forwarded, so the window manager knows it has none.
  const bool no_screens = snap->first.empty();
  std::vector<Signature> sig;
  for (const auto& s : snap->first) sig.push_back({s.display_uuid, s.frame, s.space});
  if (!churn_baseline_ || *churn_baseline_ != sig) {
    churn_baseline_ = std::move(sig);
    churn_stable_count_ = 1;
    schedule_churn_check(epoch, static_cast<uint8_t>(attempt + 1));
    return;
  }
  if (churn_stable_count_ < 255) ++churn_stable_count_;
  if (no_screens) {
    window_space_map_.clear();
    churn_window_spaces_.clear();
    forward(std::move(snap->first), snap->second);
    end_churn(epoch, false);
    return;
  }
  if (!valid(snap->first)) {
    churn_baseline_.reset();
  } else if (system_->windowserver_quiet_for_us(kQuietMicros)) {
    auto now = window_map_for(snap->first);
    TopologyWindowDelta delta;
    delta.epoch = epoch;
    delta.flags = DisplayReconfigFlags::from_bits_retain(churn_flags_);
    for (const auto& [w, space] : now)
      if (auto it = churn_window_spaces_.find(w); it == churn_window_spaces_.end() || it->second != space)
        delta.appeared.emplace_back(w, space);
    for (const auto& [w, space] : churn_window_spaces_)
      if (auto it = now.find(w); it == now.end() || it->second != space) delta.disappeared.emplace_back(w, space);
    pending_topology_delta_ = std::move(delta);
    window_space_map_ = std::move(now);
    churn_window_spaces_.clear();
    forward(std::move(snap->first), snap->second);
    end_churn(epoch, false);
    return;
  }
  if (give_up)
    end_churn(epoch, true);
  else
    schedule_churn_check(epoch, static_cast<uint8_t>(attempt + 1));
}

}  // namespace quarn_wm::actor::spaces
