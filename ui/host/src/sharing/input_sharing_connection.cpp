// The connection side of the input-sharing state: the one operation in
// flight, tickets read from the generation counter, discovery of nearby
// devices, preparing a trusted device, the poller's pass, and the control
// command's dispatcher.
#include "sharing/input_sharing_module.hpp"

namespace velmora_ui::input_sharing {

using velmora::fail;

// ---- flights ----

Flights::Flight::~Flight() {
  if (!owner_) return;
  auto g = owner_->state_.lock();
  if (g.poisoned()) return;
  g->active = false;
  owner_->cv_.notify_all();
}

velmora::Result<Flights::Flight> Flights::begin() {
  auto g = state_.lock();
  if (g.poisoned()) return fail(words::kLockPoisoned);
  if (g->closed) return fail(words::kCancelled);
  if (g->active) return fail(words::kBusy);
  g->active = true;
  return Flight(this);
}

void Flights::close() {
  auto g = state_.lock();
  g->closed = true;
}

void Flights::wait_for_idle() {
  auto g = state_.lock();
  while (g->active) {
    cv_.wait(g.unique_lock());
    if (g.poisoned()) return;
  }
}

// ---- tickets and connection steps ----

velmora::Status Inner::check_ticket(uint64_t ticket) {
  bool closed = true;
  {
    auto g = runtime_.lock();
    if (!g.poisoned()) closed = g->closed;
  }
  if (closed || generation_.load() != ticket) return fail(words::kCancelled);
  return {};
}

velmora::Status Inner::cancel_nearby() {
  velmora::Status saved;
  Status copy;
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return fail(words::kLockPoisoned);
    generation_.fetch_add(1);
    Selection next = g->status.selected;
    next.auto_connect = false;
    saved = save_selection(*g, next);
    // Auto-connect is off in the status whether or not the file took it.
    g->status.selected = next;
    if (!saved) g->status.nearby.error = saved.error();
    copy = bump(g);
  }
  publish(copy);
  return saved;
}

velmora::Status Inner::cleanup_failed(uint64_t ticket) {
  if (auto st = check_ticket(ticket); !st) return st;
  std::optional<uint64_t> failed;
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return fail(words::kLockPoisoned);
    if (g->status.native.state == "failed" && g->worker) failed = g->fence.worker_seq;
  }
  if (failed) retire_generation(std::nullopt, false, failed);
  return check_ticket(ticket);
}

velmora::Result<Nearby> Inner::discovery(uint64_t ticket, const std::filesystem::path& adb) {
  if (auto st = check_ticket(ticket); !st) return fail(st.error());
  auto found = nearby::discover(adb, generation_, ticket);
  if (!found) return fail(found.error());
  Status copy;
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return fail(words::kLockPoisoned);
    if (g->closed || generation_.load() != ticket) return fail(words::kCancelled);
    g->status.nearby = *found;
    copy = bump(g);
  }
  publish(copy);
  ControlInput status;
  status.operation = "status";
  if (auto st = perform_for(std::move(status), ticket); !st) return fail(st.error());
  return found;
}

velmora::Status Inner::prepare_trusted(Selection selection, const Authorized& device, const std::string& identity,
                                       uint64_t ticket, const std::filesystem::path& adb) {
  auto read = nearby::verify(adb, device.serial, generation_, ticket);
  if (!read) return fail(read.error());
  if (*read != identity) return fail(words::kIdentityMismatch);
  Status copy;
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return fail(words::kLockPoisoned);
    if (g->closed || generation_.load() != ticket) return fail(words::kCancelled);
    const auto& displays = g->status.native.displays;
    if (selection.display_id) {
      bool listed = false;
      for (const auto& d : displays) listed = listed || d.id == *selection.display_id;
      if (!listed) return fail(words::kInvalidDisplay);
    } else if (displays.size() == 1) {
      selection.display_id = displays.front().id;
    } else {
      return fail(words::kInvalidDisplay);
    }
    selection.adb_path = adb.string();
    selection.serial = device.serial;
    selection.trusted_identity = identity;
    selection.trusted_name = device.name;
    if (auto st = save_selection(*g, selection); !st) return st;
    g->status.selected = selection;
    copy = bump(g);
  }
  publish(copy);
  ControlInput start;
  start.operation = "start";
  start.serial = device.serial;
  start.edge = selection.edge;
  start.display_id = selection.display_id;
  start.android_display_id = selection.android_display_id;
  return perform_for(std::move(start), ticket);
}

velmora::Result<std::filesystem::path> Inner::adb_for(const std::optional<std::string>& configured, uint64_t ticket) {
  auto adb = resolve_adb(configured);
  if (!adb || !config_.own_adb_server) return adb;
  if (auto served = adb_server_.ensure(*adb, generation_, ticket); !served) return fail(served.error());
  return adb;
}

velmora::Status Inner::poll() {
  auto flight = flights_.begin();
  if (!flight) return fail(flight.error());
  const uint64_t ticket = generation_.load();
  if (auto st = cleanup_failed(ticket); !st) return st;
  auto adb = adb_for(snapshot().selected.adb_path, ticket);
  if (!adb) return fail(adb.error());
  auto found = discovery(ticket, *adb);
  if (!found) return fail(found.error());
  Status now = snapshot();
  const std::string& state = now.native.state;
  if (now.selected.auto_connect && (state == "failed" || state == "stopped")) {
    if (!now.selected.trusted_identity) return fail(words::kIdentityMissing);
    auto device = nearby::trusted(found->authorized, *now.selected.trusted_identity);
    if (!device) return fail(device.error());
    return prepare_trusted(now.selected, *device, *now.selected.trusted_identity, ticket, *adb);
  }
  return {};
}

void Inner::poller_pass() {
  const uint64_t ticket = generation_.load();
  auto st = poll();
  if (st || st.error() == words::kBusy || st.error() == words::kCancelled) return;
  Status copy;
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return;
    if (g->closed || generation_.load() != ticket) return;
    g->status.nearby.error = st.error();
    copy = bump(g);
  }
  publish(copy);
}

// ---- the control command ----

velmora::Status Inner::pair(const ControlInput& input) {
  auto flight = flights_.begin();
  if (!flight) return fail(flight.error());
  const uint64_t ticket = generation_.load();
  if (auto st = check_ticket(ticket); !st) return st;
  if (!input.pairing_code) return fail(words::kInvalidPairingCode);
  auto adb = adb_for(snapshot().selected.adb_path, ticket);
  if (!adb) return fail(adb.error());
  if (!input.pairing_name || !input.pairing_endpoint) return fail(words::kPairingUnavailable);
  if (auto st = nearby::pair(*adb, *input.pairing_name, *input.pairing_endpoint, *input.pairing_code, generation_,
                             ticket);
      !st)
    return st;
  if (auto found = discovery(ticket, *adb); !found) return fail(found.error());
  return {};
}

velmora::Status Inner::connect(const ControlInput& input) {
  auto flight = flights_.begin();
  if (!flight) return fail(flight.error());
  const uint64_t ticket = generation_.load();
  const std::string state = snapshot().native.state;
  if (state != "failed" && state != "stopped") return fail(words::kBusy);
  auto wanted = input.selection(snapshot().selected);
  if (!wanted) return fail(wanted.error());
  auto adb = adb_for(wanted->adb_path, ticket);
  if (!adb) return fail(adb.error());
  if (auto st = cleanup_failed(ticket); !st) return st;
  auto found = discovery(ticket, *adb);
  if (!found) return fail(found.error());
  if (!wanted->serial) return fail(words::kInvalidSerial);
  const Authorized* device = nullptr;
  for (const auto& a : found->authorized) {
    if (a.serial == *wanted->serial) {
      device = &a;
      break;
    }
  }
  if (!device) return fail(words::kDeviceMissing);
  if (device->state == "device") {
    if (!device->identity) return fail(words::kIdentityMissing);
    return prepare_trusted(*wanted, *device, *device->identity, ticket, *adb);
  }
  if (device->state == "unauthorized") return fail(words::kDeviceUnauthorized);
  return fail(words::kDeviceOffline);
}

velmora::Status Inner::refresh() {
  auto flight = flights_.begin();
  if (!flight) return fail(flight.error());
  const uint64_t ticket = generation_.load();
  auto adb = adb_for(snapshot().selected.adb_path, ticket);
  if (!adb) return fail(adb.error());
  if (auto found = discovery(ticket, *adb); !found) return fail(found.error());
  return {};
}

velmora::Status Inner::auto_connect(const ControlInput& input) {
  Status copy;
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return fail(words::kLockPoisoned);
    if (g->closed) return fail(words::kCancelled);
    const bool on = input.auto_connect.value_or(false);
    if (on && !g->status.selected.trusted_identity) return fail(words::kIdentityMissing);
    Selection next = g->status.selected;
    next.auto_connect = on;
    if (auto st = save_selection(*g, next); !st) return st;
    if (!on) generation_.fetch_add(1);
    g->status.selected = std::move(next);
    g->status.nearby.error.reset();
    copy = bump(g);
  }
  publish(copy);
  return {};
}

velmora::Status Inner::control_outcome(const ControlInput& input) {
  const std::string& op = input.operation;
  if (op == "pair") return pair(input);
  if (op == "start" || op == "connect") return connect(input);
  if (op == "refresh") return refresh();
  if (op == "auto-connect") return auto_connect(input);
  if (op == "stop" || op == "return") {
    velmora::Status cancelled;
    if (op == "stop") {
      cancelled = cancel_nearby();
    } else {
      const std::string state = snapshot().native.state;
      if (state == "failed" || state == "connecting" || state == "stopped") cancelled = cancel_nearby();
    }
    if (auto st = perform_for(input, std::nullopt); !st) return st;
    return cancelled;
  }
  return perform_for(input, std::nullopt);
}

ControlOutput Inner::control(const ControlInput& input) {
  auto outcome = control_outcome(input);
  ControlOutput out;
  out.ok = bool(outcome);
  if (!outcome) out.error = outcome.error();
  out.status = snapshot();
  return out;
}

}  // namespace velmora_ui::input_sharing
