#include "ipc/subscriptions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "sys/mach.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::ipc {
namespace {

namespace pm = velmora::platform::mach;
namespace log = velmora::log;

constexpr std::string_view kSubscriptionsLogTarget = "quarn_wm::ipc::subscriptions";

template <class... Args>
void log_at(log::Level level, fmt::format_string<Args...> f, Args&&... args) {
  if (log::enabled(level, kSubscriptionsLogTarget)) log::emit(level, kSubscriptionsLogTarget, fmt::format(f, std::forward<Args>(args)...));
}

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

template <class T>
void erase_all(std::vector<T>& v, const T& x) {
  v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

std::string args_debug_text(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char c : args[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

void cancel_dead_name_request(Port port) {
  pm::port_t previous = 0;
  pm::port_request_dead_name_notification(port, pm::MACH_PORT_NULL, &previous);
  if (previous != 0) pm::port_deallocate(previous);
}

}  // namespace

// ---- Mach clients ----

bool ClientRegistry::subscribe(Port port, const std::string& event) {
  log_at(log::Level::Info, "Client {} subscribing to event: {}", port, event);
  {
    auto& shard = client_shard(port);
    std::unique_lock lock(shard.mu);
    if (auto it = shard.map.find(port); it != shard.map.end()) {
      if (contains(it->second, event)) return true;
      it->second.push_back(event);
    } else {
      if (port == 0 || pm::port_mod_refs(port, pm::PortRight::Send, +1) != pm::KERN_SUCCESS) {
        log_at(log::Level::Warn, "Failed to retain send right for client {}", port);
        return false;
      }
      const Port notify = notify_port_ ? notify_port_() : 0;
      pm::port_t previous = 0;
      if (notify == 0 || pm::port_request_dead_name_notification(port, notify, &previous) != pm::KERN_SUCCESS) {
        pm::port_deallocate(port);
        log_at(log::Level::Warn, "Failed to watch client {} for disconnection", port);
        return false;
      }
      if (previous != 0) pm::port_deallocate(previous);
      shard.map.emplace(port, std::vector<std::string>{event});
    }
  }
  {
    auto& shard = event_shard(event);
    std::unique_lock lock(shard.mu);
    auto& ports = shard.map[event];
    if (!contains(ports, port)) ports.push_back(port);
  }
  log_at(log::Level::Info, "Client {} now subscribed to '{}'", port, event);
  return true;
}

void ClientRegistry::drop_event_port(const std::string& event, Port port) {
  auto& shard = event_shard(event);
  std::unique_lock lock(shard.mu);
  auto it = shard.map.find(event);
  if (it == shard.map.end()) return;
  erase_all(it->second, port);
  if (it->second.empty()) shard.map.erase(it);
}

void ClientRegistry::unsubscribe(Port port, const std::string& event) {
  log_at(log::Level::Info, "Client {} unsubscribing from event: {}", port, event);
  bool last = false;
  {
    auto& shard = client_shard(port);
    std::unique_lock lock(shard.mu);
    auto it = shard.map.find(port);
    if (it == shard.map.end() || !contains(it->second, event)) return;
    erase_all(it->second, event);
    if (it->second.empty()) {
      shard.map.erase(it);
      last = true;
    }
  }
  // The dead-name request stays; a later notice finds no client.
  if (last && port != 0) pm::port_deallocate(port);
  drop_event_port(event, port);
}

void ClientRegistry::remove(Port port) {
  std::vector<std::string> events;
  {
    auto& shard = client_shard(port);
    std::unique_lock lock(shard.mu);
    auto it = shard.map.find(port);
    if (it == shard.map.end()) return;
    events = std::move(it->second);
    shard.map.erase(it);
  }
  for (const std::string& event : events) drop_event_port(event, port);
  if (port != 0) {
    cancel_dead_name_request(port);
    pm::port_deallocate(port);
  }
}

std::vector<Port> ClientRegistry::ports_of(std::string_view event) const {
  const auto& shard = event_shard(event);
  std::shared_lock lock(shard.mu);
  auto it = shard.map.find(std::string(event));
  return it == shard.map.end() ? std::vector<Port>{} : it->second;
}

std::vector<Port> ClientRegistry::ports_for(std::string_view event) const {
  std::vector<Port> out = ports_of(event);
  std::vector<Port> all = ports_of(kAllEvents);
  // Each list holds a port once; only a port in both needs leaving out.
  if (out.empty()) return all;
  if (all.empty()) return out;
  std::vector<Port> named = out;
  std::sort(named.begin(), named.end());
  for (Port p : all)
    if (!std::binary_search(named.begin(), named.end(), p)) out.push_back(p);
  return out;
}

std::vector<std::string> ClientRegistry::events_of(Port port) const {
  const auto& shard = client_shard(port);
  std::shared_lock lock(shard.mu);
  auto it = shard.map.find(port);
  return it == shard.map.end() ? std::vector<std::string>{} : it->second;
}

// ---- the state ----

velmora::Result<std::shared_ptr<ServerState>> ServerState::create(Options options) {
  if (!options.notify_port) options.notify_port = [] { return sys::mach::mach_server_port(); };
  if (!options.executor) options.executor = std::make_shared<DefaultCliExecutor>();
  auto clients = std::make_shared<ClientRegistry>(std::move(options.notify_port));
  auto [tx, rx] = velmora::bounded_channel<EventBatch>(kDispatchQueueCapacity);
  try {
    std::thread(run_event_delivery, std::move(rx), clients).detach();
  } catch (const std::system_error&) {
    return std::unexpected(std::string("failed to spawn thread"));
  }
  return std::shared_ptr<ServerState>(new ServerState(std::move(clients), std::move(tx), std::move(options.executor)));
}

bool ServerState::subscribe_client(Port port, std::string_view event) {
  return clients_->subscribe(port, std::string(event));
}

void ServerState::unsubscribe_client(Port port, std::string_view event) {
  clients_->unsubscribe(port, std::string(event));
}

void ServerState::remove_client(Port port) { clients_->remove(port); }

void ServerState::subscribe_cli(std::string_view event, std::string command, std::vector<std::string> args) {
  log_at(log::Level::Info, "CLI subscribing to event '{}' with command: {} {}", event, command,
         args_debug_text(args));
  CliSubscription sub{std::move(command), std::move(args)};
  std::lock_guard lock(cli_mu_);
  auto& list = cli_subscriptions_[std::string(event)];
  if (contains(list, sub)) {
    log_at(log::Level::Info, "Duplicate CLI subscription ignored for '{}'", event);
    return;
  }
  list.push_back(std::move(sub));
  log_at(log::Level::Info, "CLI now subscribed to '{}'", event);
}

void ServerState::unsubscribe_cli(std::string_view event) {
  log_at(log::Level::Info, "CLI unsubscribing from event: {}", event);
  std::size_t removed = 0;
  {
    std::lock_guard lock(cli_mu_);
    if (auto it = cli_subscriptions_.find(event); it != cli_subscriptions_.end()) {
      removed = it->second.size();
      cli_subscriptions_.erase(it);
    }
  }
  log_at(log::Level::Info, "Removed {} CLI subscriptions for event '{}'", removed, event);
}

velmora::json::Value ServerState::list_cli_subscriptions() const {
  namespace json = velmora::json;
  json::Array entries;
  {
    std::lock_guard lock(cli_mu_);
    for (const auto& [event, subs] : cli_subscriptions_)
      for (const CliSubscription& s : subs) {
        json::Array args(s.args.begin(), s.args.end());
        json::Object entry;
        entry.push_back("args", json::Value(std::move(args)));
        entry.push_back("command", json::Value(s.command));
        entry.push_back("event", json::Value(event));
        entries.emplace_back(std::move(entry));
      }
  }
  const std::uint64_t total = entries.size();
  json::Object out;
  out.push_back("cli_subscriptions", json::Value(std::move(entries)));
  out.push_back("total_count", json::Value(total));
  return json::Value(std::move(out));
}

void ServerState::publish(const quarn_protocol::QuarnEvent& event) {
  const std::string_view name = event.name();
  std::vector<CliSubscription> commands;
  {
    std::lock_guard lock(cli_mu_);
    if (auto it = cli_subscriptions_.find(name); it != cli_subscriptions_.end())
      commands.insert(commands.end(), it->second.begin(), it->second.end());
    if (auto it = cli_subscriptions_.find(kAllEvents); it != cli_subscriptions_.end())
      commands.insert(commands.end(), it->second.begin(), it->second.end());
  }
  for (const CliSubscription& sub : commands) (void)executor_->execute(event, sub);

  std::vector<Port> ports = clients_->ports_for(name);
  if (ports.empty()) return;
  velmora::Result<std::string> payload = quarn_protocol::write_event(event);
  if (!payload) {
    log_at(log::Level::Error, "Failed to serialize broadcast event: {}", payload.error());
    return;
  }
  // No message carries it; the clients are not at fault and stay.
  if (payload->size() + 1 > sys::mach::kMaxPayload) {
    log_at(log::Level::Error, "Skipping IPC event {}: {} bytes with its NUL is over the {}-byte message limit",
           name, payload->size() + 1, sys::mach::kMaxPayload);
    return;
  }
  auto sent = dispatch_tx_.try_send(EventBatch{std::move(*payload), std::move(ports)});
  if (!sent) {
    if (sent.error().kind == velmora::TrySendError<EventBatch>::Kind::Full)
      log_at(log::Level::Warn, "Dropping IPC event batch: dispatch queue full (capacity={})", kDispatchQueueCapacity);
    else
      log_at(log::Level::Error, "Dropping IPC event batch: dispatch worker channel disconnected");
  }
}

void run_event_delivery(velmora::BoundedReceiver<EventBatch> rx, std::shared_ptr<ClientRegistry> clients) {
  while (std::optional<EventBatch> batch = rx.recv()) {
    if (std::size_t nul = batch->payload.find('\0'); nul != std::string::npos) {
      log_at(log::Level::Error, "Failed to encode IPC event payload: {}",
             fmt::format("nul byte found in provided data at position: {}", nul));
      continue;
    }
    batch->payload.push_back('\0');
    // Asked once a batch: a hundred clients are a hundred sends, not a hundred filter look-ups.
    const bool debug = log::enabled(log::Level::Debug, kSubscriptionsLogTarget);
    for (Port port : batch->ports) {
      if (sys::mach::mach_try_send_message(port, batch->payload.data(), batch->payload.size())) {
        if (debug) log_at(log::Level::Debug, "Successfully sent event to client {}", port);
      } else {
        log_at(log::Level::Warn, "Failed to send event to client {}", port);
        clients->remove(port);
      }
    }
  }
}

}  // namespace quarn_wm::ipc
