#pragma once
// The bridge in the application shell: its state, the handler of the six
// bridge commands, batches and the contract check.
//
//   plexa_bridge::shell_support::register_bridge(package, builder);
//   // the page: invoke("plexa_dispatch", {"command": "scanLibrary", "args": {}})
//
// An application with its own command table registers the bridge the same
// way, then installs its table, which answers "plexa_dispatch" itself
// through plexa_dispatch() below.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plexa_bridge/hot_core.hpp"
#include "plexa_bridge/json.hpp"
#include "platform/shell.hpp"
#include "velmora/result.hpp"

namespace plexa_bridge {
class Package;
}

namespace plexa_bridge::shell_support {

inline constexpr std::string_view kDispatch = "plexa_dispatch";
inline constexpr std::string_view kDispatchBatch = "plexa_dispatch_batch";
inline constexpr std::string_view kContractHash = "plexa_contract_hash";
inline constexpr std::string_view kChannelCreate = "plexa_channel_create";
inline constexpr std::string_view kChannelCreateBytes = "plexa_channel_create_bytes";
inline constexpr std::string_view kChannelDrop = "plexa_channel_drop";

// What the shell's state registry holds for the bridge.
struct PlexaState {
  std::shared_ptr<const hot_core::JsonDispatch> dispatch;
};

using DispatchOutcome = std::expected<Json, Json>;

// Registers the channel ownership plugin and PlexaState (a second
// registration stops the program), runs final_step on the builder and
// returns it.
velmora::shell::Builder& finish_registration(std::shared_ptr<const Package> package, velmora::shell::Builder& builder,
                                             const std::function<void(velmora::shell::Builder&)>& final_step);
// finish_registration that installs production_handler as the command handler.
velmora::shell::Builder& register_bridge(std::shared_ptr<const Package> package, velmora::shell::Builder& builder);

// The command's JSON result, or its error in JSON form; on the calling thread.
DispatchOutcome plexa_dispatch(const PlexaState& state, std::string_view command, const Json& args);

struct BatchRequest {
  std::string command;
  Json args;  // null when not given
};
struct BatchResponse {
  bool ok = false;
  std::optional<Json> result;
  std::optional<Json> error;
};

// Reads "requests": objects {"command", "args"} or arrays [command] /
// [command, args]; one bad entry refuses the whole list.
velmora::Result<std::vector<BatchRequest>> read_batch_requests(const Json& requests);
// Every request in order on the calling thread, whatever the others gave.
std::vector<BatchResponse> run_batch(const hot_core::JsonDispatch& dispatch, std::vector<BatchRequest> requests);
Json batch_response_json(const BatchResponse& response);
// One compact array: "[" entries joined by "," "]".
std::string batch_json_text(const std::vector<BatchResponse>& responses);

namespace ipc_dispatch {

// The blocking jobs of the three pooled commands.
DispatchOutcome plexa_dispatch_ipc(const PlexaState& state, std::string command, Json args);
std::vector<BatchResponse> plexa_dispatch_batch_ipc(const PlexaState& state, std::vector<BatchRequest> requests);
// The host's hash, or "contract.mismatch" when the expected hash differs in any byte.
DispatchOutcome plexa_contract_hash_ipc(const PlexaState& state, const std::optional<std::string>& expected);

// The shell command handler for the six bridge commands; false for any other name.
bool production_handler(velmora::shell::App& app, velmora::shell::InvokeCall& call);

}  // namespace ipc_dispatch

}  // namespace plexa_bridge::shell_support
