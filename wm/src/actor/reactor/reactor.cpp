#include "actor/reactor/reactor.hpp"
#include "actor/reactor/command_support.hpp"

#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {
constexpr const char* kDuplicateRegistration = "Duplicate app actor registration; retaining original actor";
}

Reactor::Reactor(velmora::Sender<raise_manager::Event> raise_tx, velmora::Sender<quarn_protocol::QuarnEvent> ipc_tx)
    : raise_manager_tx(std::move(raise_tx)), ipc_events_tx(std::move(ipc_tx)) {}

Reactor::~Reactor() = default;

velmora::Result<std::unique_ptr<Reactor>> Reactor::create(const config::Config& config, layout::LayoutEngine engine,
                                                          std::optional<replay::Record> record,
                                                          velmora::Sender<quarn_protocol::QuarnEvent> ipc_events_tx,
                                                          std::optional<WindowNotifyPair> window_notify,
                                                          bool one_space_only) {
  if (record) {
    velmora::Result<std::string> config_line = config.to_ron_text();
    if (!config_line) return velmora::fail(config_line.error());
    if (auto written = record->write_header(*config_line, engine.serialize_to_string()); !written)
      return velmora::fail(written.error());
  }
  // The raise manager is made on the reactor thread; until then its sender
  // feeds nothing.
  auto [raise_tx, raise_rx] = velmora::channel<raise_manager::Event>();
  std::unique_ptr<Reactor> r(new Reactor(std::move(raise_tx), std::move(ipc_events_tx)));
  if (window_notify) {
    r->window_notify_tx = std::move(window_notify->first);
    r->tx_store = std::move(window_notify->second);
  }
  r->config = config;
  r->drop_preview_enabled = config.settings.drag_drop.enabled && config.settings.drag_drop.preview;
  r->drag_actor.set_settings(config.settings.drag_drop.drop_zone_fraction,
                             configured_drop_action(config.settings.drag_drop));
  r->record = std::move(record);
  r->one_space_only = one_space_only;
  r->layout_engine = std::move(engine);
  return r;
}

Reactor::Registration Reactor::register_app_thread(Pid pid, const AppThreadHandle& handle) {
  auto it = apps.find(pid);
  if (it == apps.end()) return Registration::NotRegistered;
  velmora::log::error(kLogTarget, kDuplicateRegistration, {{"pid", std::to_string(pid)}});
  if (!it->second.handle.same_thread(handle)) handle.send(app::Request::Terminate{});
  return Registration::AlreadyRegistered;
}

const char* name_of(QuarantineState s) {
  switch (s) {
    case QuarantineState::Ready: return "Ready";
    case QuarantineState::Sleeping: return "Sleeping";
    case QuarantineState::SessionInactive: return "SessionInactive";
    case QuarantineState::DisplayChurn: return "DisplayChurn";
  }
  return "";
}

}  // namespace quarn_wm::actor::reactor
