#pragma once
// The configuration actor: the one authoritative Config of the running
// window manager lives on its thread "config". Each configuration command is
// applied to a working copy, the copy is validated as a whole, and only then
// does it become the running configuration and go, copied, to the reactor.
// Everybody else works on copies.
//
//   auto tx = ConfigActor::spawn_with_path(config, [reactor](Config c) { ... }, path);
//   auto reply = apply(tx, ConfigCommand{ConfigCommand::SetAnimate{true}});   // waits
//   std::optional<Config> now = query_config(tx);                             // waits
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "common/config.hpp"
#include "quarn_protocol/config_command.hpp"
#include "velmora/channel.hpp"
#include "velmora/result.hpp"

namespace quarn_wm::actor::config {

using quarn_protocol::ConfigCommand;
using quarn_wm::config::Config;

inline constexpr std::string_view kLogTarget = "quarn_wm::actor::config";
inline constexpr std::string_view kActorUnavailable = "Config actor unavailable";
inline constexpr std::string_view kActorStopped = "Config actor stopped before replying";

// Success, or the error text answered to the caller.
using ConfigReply = velmora::Status;

struct ApplyCommand {
  ConfigCommand command;
  velmora::Sender<ConfigReply> reply;
};
struct QueryConfig {
  velmora::Sender<Config> reply;
};
struct Event {
  std::variant<ApplyCommand, QueryConfig> value;
};

// Hands an accepted configuration to the reactor (its ConfigUpdated event);
// false when the reactor has gone, which the actor ignores.
using NotifyReactor = std::function<bool(Config)>;

class ConfigActor {
 public:
  ConfigActor(Config config, NotifyReactor reactor, std::filesystem::path path);

  // Starts the thread "config" with its own inbox and returns the sender; the
  // thread ends once every sender has gone.
  static velmora::Sender<Event> spawn_with_path(Config config, NotifyReactor reactor, std::filesystem::path path);

  // One message: a command answered, or a copy of the configuration.
  void handle(Event event);
  // Handles messages in arrival order until every sender has gone.
  void run(velmora::Receiver<Event> inbox);

  ConfigReply apply_command(const ConfigCommand& command);
  const Config& config() const { return config_; }

 private:
  Config config_;
  NotifyReactor reactor_;
  std::filesystem::path path_;
};

// The client side: send and wait for the answer, without a time limit.
// An actor that has gone answers kActorUnavailable, one that drops the
// question kActorStopped.
ConfigReply apply(const velmora::Sender<Event>& actor, ConfigCommand command);
// A copy of the running configuration; none when the actor cannot answer.
std::optional<Config> query_config(const velmora::Sender<Event>& actor);

}  // namespace quarn_wm::actor::config
