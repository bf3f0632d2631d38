#include "plexa_bridge/shell_support.hpp"

#include <exception>

#include <fmt/format.h>

#include "platform/shell_args.hpp"
#include "platform/shell_channel.hpp"
#include "platform/shell_web.hpp"
#include "platform/shell_webview.hpp"
#include "plexa_bridge/error.hpp"
#include "plexa_bridge/package.hpp"
#include "plexa_bridge/shell_channels.hpp"

namespace plexa_bridge::shell_support {

namespace shell = velmora::shell;

namespace {

constexpr std::string_view kStateTaken =
    "state for type 'plexa_bridge::shell_support::PlexaState' is already managed by this application";
constexpr std::string_view kStateMissing = "state not managed for command `{}`: plexa_bridge::shell_support::PlexaState";
constexpr std::string_view kWebViewMissing = "web view `{}` not found for command `{}`";
constexpr std::string_view kWorkerFailed = "{} dispatch worker failed: {}";
constexpr std::string_view kMismatch =
    "{} contract hash mismatch: native={} vs expected={}. Regenerate the web client bindings and rebuild the host.";

std::string describe(const Json& v) {
  velmora::serde::Decoder d(velmora::serde::Form::kJsonValue,
                            velmora::serde::DecodeOptions{.sorted_keys = false, .null_text = "null"});
  return d.unexpected(v);
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

velmora::Result<BatchRequest> read_entry(const Json& entry) {
  constexpr std::string_view kStruct = "struct BatchRequest";
  if (entry.is_object()) {
    const Json* command = nullptr;
    const Json* args = nullptr;
    for (const auto& m : entry.as_object().members()) {
      const std::string& key = m.key;
      const Json& value = m.value;
      if (key == "command") {
        if (command != nullptr) return velmora::fail("duplicate field `command`");
        command = &value;
      } else if (key == "args") {
        if (args != nullptr) return velmora::fail("duplicate field `args`");
        args = &value;
      }
    }
    if (command == nullptr) return velmora::fail("missing field `command`");
    if (!command->is_string()) return velmora::fail(invalid_type(*command, "a string"));
    return BatchRequest{command->as_string(), args != nullptr ? *args : Json()};
  }
  if (entry.is_array()) {
    const auto& items = entry.as_array();
    if (items.empty()) return velmora::fail(fmt::format("invalid length 0, expected {} with 2 elements", kStruct));
    if (items.size() > 2) return velmora::fail(fmt::format("invalid length {}, expected fewer elements in array", items.size()));
    if (!items[0].is_string()) return velmora::fail(invalid_type(items[0], "a string"));
    return BatchRequest{items[0].as_string(), items.size() == 2 ? items[1] : Json()};
  }
  return velmora::fail(invalid_type(entry, kStruct));
}

Json internal_error_json(std::string message) { return error::to_json(PlexaError::internal(std::move(message))); }

void refuse(const shell::InvokeCall& call, const std::string& text) { call.responder.error(shell::json_quote(text)); }

std::shared_ptr<PlexaState> state_of(shell::App& app, shell::InvokeCall& call) {
  auto state = app.try_state<PlexaState>();
  if (!state) refuse(call, fmt::format(kStateMissing, call.command));
  return state;
}

void answer(const shell::Responder& responder, const DispatchOutcome& outcome) {
  if (outcome) responder.ok(velmora::json::write(*outcome));
  else responder.error(velmora::json::write(outcome.error()));
}

using PooledJob = std::function<void(const PlexaState&, const shell::Args&, shell::InvokeCall&)>;

// Runs the job on the blocking pool with the bridge's state and the call's
// arguments; a missing state or unreadable arguments answer the call instead.
// A job that fails instead of returning answers with the bridge's "internal" error.
void pooled(shell::App& app, shell::InvokeCall& call, PooledJob job) {
  auto shared = std::make_shared<shell::InvokeCall>(std::move(call));
  auto fail = [shared](std::string_view why) {
    shared->responder.error(
        velmora::json::write(internal_error_json(fmt::format(kWorkerFailed, shell_channels::kShellName, why))));
  };
  const bool queued = app.pool().submit([&app, shared, job = std::move(job), fail] {
    try {
      auto state = state_of(app, *shared);
      if (!state) return;
      auto args = shell::Args::read(*shared);
      if (!args) return refuse(*shared, args.error());
      job(*state, *args, *shared);
    } catch (const std::exception& e) {
      fail(e.what());
    } catch (...) {
      fail("unknown failure");
    }
  });
  if (!queued) fail(shell::kPoolClosedText);
}

}  // namespace

shell::Builder& finish_registration(std::shared_ptr<const Package> package, shell::Builder& builder,
                                    const std::function<void(shell::Builder&)>& final_step) {
  auto state = std::make_shared<PlexaState>(PlexaState{std::move(package)});
  builder.plugin(shell_channels::ownership::plugin());
  if (!builder.manage(std::move(state))) error::stop_program(kStateTaken);
  if (final_step) final_step(builder);
  return builder;
}

shell::Builder& register_bridge(std::shared_ptr<const Package> package, shell::Builder& builder) {
  return finish_registration(std::move(package), builder,
                             [](shell::Builder& b) { b.invoke_handler(ipc_dispatch::production_handler); });
}

DispatchOutcome plexa_dispatch(const PlexaState& state, std::string_view command, const Json& args) {
  return state.dispatch->dispatch_json(command, args);
}

velmora::Result<std::vector<BatchRequest>> read_batch_requests(const Json& requests) {
  if (!requests.is_array()) return velmora::fail(invalid_type(requests, "a sequence"));
  std::vector<BatchRequest> out;
  out.reserve(requests.as_array().size());
  for (const Json& entry : requests.as_array()) {
    auto request = read_entry(entry);
    if (!request) return std::unexpected(std::move(request.error()));
    out.push_back(std::move(*request));
  }
  return out;
}

std::vector<BatchResponse> run_batch(const hot_core::JsonDispatch& dispatch, std::vector<BatchRequest> requests) {
  std::vector<BatchResponse> responses;
  responses.reserve(requests.size());
  for (auto& request : requests) {
    auto outcome = dispatch.dispatch_json(request.command, request.args);
    if (outcome) responses.push_back({true, std::move(*outcome), std::nullopt});
    else responses.push_back({false, std::nullopt, std::move(outcome.error())});
  }
  return responses;
}

Json batch_response_json(const BatchResponse& r) {
  velmora::json::Object o{{"ok", Json(r.ok)}};
  if (r.ok && r.result) o.push_back("result", *r.result);
  if (!r.ok && r.error) o.push_back("error", *r.error);
  return Json(std::move(o));
}

std::string batch_json_text(const std::vector<BatchResponse>& responses) {
  std::string out = "[";
  for (std::size_t i = 0; i < responses.size(); ++i) {
    if (i > 0) out += ",";
    out += velmora::json::write(batch_response_json(responses[i]));
  }
  return out + "]";
}

namespace ipc_dispatch {

DispatchOutcome plexa_dispatch_ipc(const PlexaState& state, std::string command, Json args) {
  return plexa_dispatch(state, command, args);
}

std::vector<BatchResponse> plexa_dispatch_batch_ipc(const PlexaState& state, std::vector<BatchRequest> requests) {
  return run_batch(*state.dispatch, std::move(requests));
}

DispatchOutcome plexa_contract_hash_ipc(const PlexaState& state, const std::optional<std::string>& expected) {
  const std::string host_hash = state.dispatch->contract_hash();
  if (expected && *expected != host_hash) {
    return std::unexpected(Json(velmora::json::Object{
        {"code", Json(error::kContractMismatch)},
        {"message", Json(fmt::format(kMismatch, shell_channels::kShellName, host_hash, *expected))},
        {"retryable", Json(false)}}));
  }
  return Json(host_hash);
}

namespace {

// The three channel commands, answered at once on the delivering thread.
void channel_command(shell::App& app, shell::InvokeCall& call, std::string_view name) {
  auto state = state_of(app, call);
  if (!state) return;
  auto args = shell::Args::read(call);
  if (!args) return refuse(call, args.error());
  auto webview = app.webview(call.window);
  if (!webview) return refuse(call, fmt::format(kWebViewMissing, call.window, call.command));
  if (name == kChannelDrop) {
    auto handle = args->get<std::uint32_t>("handle");
    if (!handle) return refuse(call, handle.error());
    call.responder.ok(shell_channels::ownership::drop_webview(app, *webview, *handle) ? "true" : "false");
    return;
  }
  auto arg = args->get<Json>("onMessage");
  if (!arg) return refuse(call, arg.error());
  auto channel = shell::Channel::from_arg(app, call.window, *arg);
  if (!channel)
    return refuse(call, shell::invalid_args_text(call.command, "onMessage", invalid_type(*arg, "a channel reference")));
  auto deliver = shell_channels::ipc::shell_deliver(*channel);
  Json created = name == kChannelCreate ? shell_channels::plexa_channel_create(app, *webview, std::move(deliver))
                                        : shell_channels::plexa_channel_create_bytes(app, *webview, std::move(deliver));
  call.responder.ok(velmora::json::write(created));
}

}  // namespace

bool production_handler(shell::App& app, shell::InvokeCall& call) {
  const std::string_view name = call.command;
  if (name == kDispatch) {
    pooled(app, call, [](const PlexaState& state, const shell::Args& args, shell::InvokeCall& c) {
      auto command = args.get<std::string>("command");
      if (!command) return refuse(c, command.error());
      auto arguments = args.get<Json>("args");
      if (!arguments) return refuse(c, arguments.error());
      answer(c.responder, plexa_dispatch_ipc(state, std::move(*command), std::move(*arguments)));
    });
    return true;
  }
  if (name == kDispatchBatch) {
    pooled(app, call, [](const PlexaState& state, const shell::Args& args, shell::InvokeCall& c) {
      auto value = args.get<Json>("requests");
      if (!value) return refuse(c, value.error());
      auto requests = read_batch_requests(*value);
      if (!requests) return refuse(c, shell::invalid_args_text(c.command, "requests", requests.error()));
      c.responder.ok(batch_json_text(plexa_dispatch_batch_ipc(state, std::move(*requests))));
    });
    return true;
  }
  if (name == kContractHash) {
    pooled(app, call, [](const PlexaState& state, const shell::Args& args, shell::InvokeCall& c) {
      auto expected = args.get<std::optional<std::string>>("expectedHash");
      if (!expected) return refuse(c, expected.error());
      answer(c.responder, plexa_contract_hash_ipc(state, *expected));
    });
    return true;
  }
  if (name == kChannelCreate || name == kChannelCreateBytes || name == kChannelDrop) {
    channel_command(app, call, name);
    return true;
  }
  return false;
}

}  // namespace ipc_dispatch

}  // namespace plexa_bridge::shell_support
