#include "actor/mission_control_observer/mission_control_observer.hpp"

#include <fmt/format.h>

#include "platform/desktop.hpp"
#include "velmora/log.hpp"
#include "velmora/span.hpp"

namespace quarn_wm::actor::mission_control_observer {

namespace {

constexpr std::string_view kExit = "AXExposeExit";
constexpr std::string_view kShowAll = "AXExposeShowAllWindows";
constexpr std::string_view kShowFront = "AXExposeShowFrontWindows";
constexpr std::string_view kShowDesktop = "AXExposeShowDesktop";
constexpr std::string_view kNotifications[] = {kExit, kShowAll, kShowFront, kShowDesktop};

}  // namespace

void NativeMissionControl::State::on_notification(std::string_view n) const {
  if (n == kExit) {
    active->store(false);
    reactor_tx.send_and_forget(reactor::Event::MissionControlNativeExited{});
  } else if (n == kShowAll || n == kShowFront || n == kShowDesktop) {
    active->store(true);
    reactor_tx.send_and_forget(reactor::Event::MissionControlNativeEntered{});
  } else {
    velmora::log::error(kLogTarget, "Unhandled notification from Dock", {{"notification", std::string(n)}});
  }
}

NativeMissionControl::NativeMissionControl(velmora::Receiver<Request> requests,
                                           velmora::Sender<reactor::Event> reactor_tx,
                                           std::shared_ptr<std::atomic<bool>> active)
    : requests_(std::move(requests)), active_(std::move(active)), reactor_tx_(std::move(reactor_tx)) {}

NativeMissionControl::~NativeMissionControl() { unobserve(); }

velmora::Task<void> NativeMissionControl::run() {
  auto span = velmora::log::Span::make(velmora::log::Level::Info, kLogTarget, "run");
  auto entered = span.enter();
  velmora::log::info(kLogTarget, "Starting native mission-control monitor (must run on main thread)");
  observe();
  (void)co_await velmora::recv(requests_);
  unobserve();
}

void NativeMissionControl::observe() {
  if (observer_) return;
  auto docks = velmora::platform::SimDesktop::shared().runningApplicationsWithBundleId(kDockBundleId);
  if (docks.size() != 1) {
    velmora::log::warn(kLogTarget, "Could not find the Dock process; Mission Control observer disabled");
    return;
  }
  const int pid = docks.front().pid;
  auto state = std::make_shared<State>(State{reactor_tx_, active_});
  auto observer = sys::observer::Observer::create_with_notification(
      pid, [state](sys::axuielement::AXUIElement, std::string_view n) { state->on_notification(n); });
  if (!observer) {
    velmora::log::warn(kLogTarget, "Could not create Dock accessibility observer",
                       {{"err", fmt::format("AX error {}", observer.error())}, {"pid", std::to_string(pid)}});
    return;
  }
  auto dock = sys::axuielement::AXUIElement::application(pid);
  for (std::string_view n : kNotifications)
    if (auto added = observer->add_notification(dock, n); !added)
      velmora::log::warn(kLogTarget, "Could not observe Dock notification",
                         {{"err", added.error().to_string()}, {"notification", std::string(n)}});
  observer_.emplace(std::move(*observer));
  dock_.emplace(std::move(dock));
}

void NativeMissionControl::unobserve() {
  if (!observer_) return;
  if (dock_)
    for (std::string_view n : kNotifications) (void)observer_->remove_notification(*dock_, n);
  observer_.reset();
  dock_.reset();
  active_->store(false);
}

}  // namespace quarn_wm::actor::mission_control_observer
