#pragma once
// The IPC server's subscriptions: Mach clients by port and event name, and
// command subscriptions by event name. `publish` runs the commands, then
// queues one batch for the delivery thread, which sends the event to every
// port without waiting and drops a client whose send fails.
//
//   auto state = ServerState::create();            // starts the delivery thread
//   (*state)->subscribe_client(reply_port, "workspace_changed");
//   (*state)->subscribe_cli("*", "notify.sh", {"--quiet"});
//   (*state)->publish(event);                      // event-forwarding thread
//
// For every client the server holds one send-right reference and one
// dead-name request addressed to the server's own port; remove_client gives
// both up.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ipc/cli_exec.hpp"
#include "ipc/server_state.hpp"
#include "quarn_protocol/events.hpp"
#include "velmora/bounded_channel.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace quarn_wm::ipc {

using Port = std::uint32_t;

inline constexpr std::size_t kDispatchQueueCapacity = 4096;
inline constexpr std::string_view kAllEvents = "*";

struct EventBatch {
  std::string payload;
  std::vector<Port> ports;
};

// The two maps of Mach clients, each split over shards behind their own
// reader/writer locks; shared with the delivery thread.
class ClientRegistry {
 public:
  explicit ClientRegistry(std::function<Port()> notify_port) : notify_port_(std::move(notify_port)) {}
  bool subscribe(Port port, const std::string& event);
  void unsubscribe(Port port, const std::string& event);
  void remove(Port port);
  // The ports subscribed to the name and to "*", each once, in that order.
  std::vector<Port> ports_for(std::string_view event) const;
  std::vector<std::string> events_of(Port port) const;
  std::vector<Port> ports_of(std::string_view event) const;

 private:
  static constexpr std::size_t kShards = 16;
  template <class K, class V>
  struct Shard {
    mutable std::shared_mutex mu;
    std::unordered_map<K, V> map;
  };
  Shard<Port, std::vector<std::string>>& client_shard(Port port) { return clients_[port % kShards]; }
  const Shard<Port, std::vector<std::string>>& client_shard(Port port) const { return clients_[port % kShards]; }
  Shard<std::string, std::vector<Port>>& event_shard(std::string_view event) {
    return event_clients_[std::hash<std::string_view>{}(event) % kShards];
  }
  const Shard<std::string, std::vector<Port>>& event_shard(std::string_view event) const {
    return event_clients_[std::hash<std::string_view>{}(event) % kShards];
  }
  void drop_event_port(const std::string& event, Port port);

  std::function<Port()> notify_port_;
  Shard<Port, std::vector<std::string>> clients_[kShards];
  Shard<std::string, std::vector<Port>> event_clients_[kShards];
};

class ServerState {
 public:
  struct Options {
    // The port that dead-name notices of clients go to; the Mach server's own when none.
    std::function<Port()> notify_port;
    // The commands' executor; DefaultCliExecutor when none.
    std::shared_ptr<CliExecutor> executor;
  };
  // Starts the delivery thread; "failed to spawn thread" when it cannot.
  static velmora::Result<std::shared_ptr<ServerState>> create(Options options);
  static velmora::Result<std::shared_ptr<ServerState>> create() { return create(Options{}); }

  // False (nothing stored) when the port cannot be retained or watched.
  bool subscribe_client(Port port, std::string_view event);
  void unsubscribe_client(Port port, std::string_view event);
  // Every subscription of the port, with the rights held for it.
  void remove_client(Port port);

  void subscribe_cli(std::string_view event, std::string command, std::vector<std::string> args);
  void unsubscribe_cli(std::string_view event);
  // {"cli_subscriptions":[{"args":[...],"command":...,"event":...},...],"total_count":N}
  velmora::json::Value list_cli_subscriptions() const;

  // Runs the command subscriptions of the event's name and of "*", then
  // queues the event for the Mach clients.
  void publish(const quarn_protocol::QuarnEvent& event);

  // What is stored, for checks.
  std::vector<std::string> client_events(Port port) const { return clients_->events_of(port); }
  std::vector<Port> event_ports(std::string_view event) const { return clients_->ports_of(event); }

 private:
  ServerState(std::shared_ptr<ClientRegistry> clients, velmora::BoundedSender<EventBatch> tx,
              std::shared_ptr<CliExecutor> executor)
      : clients_(std::move(clients)), dispatch_tx_(std::move(tx)), executor_(std::move(executor)) {}

  std::shared_ptr<ClientRegistry> clients_;
  velmora::BoundedSender<EventBatch> dispatch_tx_;
  std::shared_ptr<CliExecutor> executor_;
  mutable std::mutex cli_mu_;
  std::map<std::string, std::vector<CliSubscription>, std::less<>> cli_subscriptions_;
};

// The delivery thread's loop: every batch in queue order, until the queue closes.
void run_event_delivery(velmora::BoundedReceiver<EventBatch> rx, std::shared_ptr<ClientRegistry> clients);

}  // namespace quarn_wm::ipc
