// The first step of every inbox event on the reactor thread: the pointer and
// drag wake-ups take the newest value their publisher holds, InstallIpc puts
// the IPC server on this run loop, and every other event is processed with
// the reactor borrowed for that one step.
#include <fmt/format.h>

#include "actor/reactor/reactor_handle.hpp"
#include "sys/mach.hpp"
#include "sys/window_server.hpp"
#include "velmora/log.hpp"
#include "velmora/number_text.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kNoWindowAtPointer = "No window at mouse position";
constexpr const char* kAnotherInstance = "Another Quarn instance is already running; quit it before starting another.";
constexpr const char* kConfigWorkerFailed = "Failed to spawn IPC config worker: {}";
constexpr const char* kInstallFailed = "Failed to install Mach IPC on the reactor run loop";
constexpr const char* kInstalled = "Installed Mach IPC on the reactor run loop";

std::string point_text(Point p) {
  auto num = [](double d) { return velmora::number_text::shortest(d, velmora::number_text::FloatStyle::kDebug); };
  return fmt::format("CGPoint {{ x: {}, y: {} }}", num(p.x), num(p.y));
}

InstallRequest::Answer install_ipc(ReactorHandle& handle, std::shared_ptr<IpcInstaller> installer) {
  if (!installer) {
    auto r = handle.borrow();
    installer = r->ipc_installer;
  }
  if (!installer) return std::unexpected(std::string(kInstallFailed));
  if (installer->is_registered()) return std::unexpected(std::string(kAnotherInstance));
  std::shared_ptr<ipc::ServerState> state = installer->make_state();
  if (velmora::Status worker = installer->start_config_worker(); !worker)
    return std::unexpected(fmt::format(fmt::runtime(kConfigWorkerFailed), worker.error()));
  if (!installer->install(handle)) return std::unexpected(std::string(kInstallFailed));
  velmora::log::info(kLogTarget, kInstalled);
  return state;
}

}  // namespace

bool IpcInstaller::is_registered() { return sys::mach::is_mach_server_registered(); }

void Reactor::handle_thread_event(ReactorHandle& handle, Event&& event) {
  if (auto* pending = event.get<Event::MouseFocusPending>()) {
    const std::optional<Point> point = pending->publisher.take_latest();
    if (!point) return;
    if (std::optional<WindowServerId> wsid = sys::window_server::get_window_at_point(*point)) {
      handle.borrow()->process_event(Event::MouseMoved{*wsid});
    } else {
      velmora::log::trace(kLogTarget, kNoWindowAtPointer, {{"point", point_text(*point)}});
    }
    return;
  }
  if (auto* pending = event.get<Event::DragMotionPending>()) {
    const std::optional<Point> point = pending->publisher.take_latest();
    auto r = handle.borrow();
    // A motion that arrives after its drag ended is stale.
    if (r->drag_state && point) r->process_event(Event::DragMotion{DragMotion{*point}});
    return;
  }
  if (auto* install = event.get<Event::InstallIpc>()) {
    // The requester may have gone; its answer is dropped then.
    (void)std::move(install->request.reply).send(install_ipc(handle, std::move(install->request.installer)));
    return;
  }
  handle.borrow()->process_event(std::move(event));
}

}  // namespace quarn_wm::actor::reactor
