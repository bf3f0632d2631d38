#include "quarn_protocol/request.hpp"

#include <fmt/format.h>

#include "codec_impl.hpp"
#include "quarn_protocol/client.hpp"
#include "quarn_protocol/codec.hpp"
#include "quarn_protocol/generic_value.hpp"

namespace quarn_protocol {

namespace {

constexpr std::string_view kInvalidLegacyCommand = "invalid legacy command JSON: {}";
constexpr std::string_view kExpectedValue = "expected value";

using detail::positioned;

std::size_t skip_whitespace(std::string_view text, std::size_t offset) {
  while (offset < text.size() &&
         (text[offset] == ' ' || text[offset] == '\t' || text[offset] == '\n' || text[offset] == '\r'))
    ++offset;
  return offset;
}

// A `set` value goes out as a generic value: each key once, in byte order.
std::optional<CommandInput> with_generic_set_value(const CommandInput& command) {
  const auto* config = std::get_if<ConfigCommand>(&command.value);
  if (!config) return std::nullopt;
  const auto* set = std::get_if<ConfigCommand::Set>(&config->value);
  if (!set) return std::nullopt;
  return CommandInput{ConfigCommand{ConfigCommand::Set{set->key, json_value_from_buffered(set->value)}}};
}

}  // namespace

std::string invalid_legacy_command_json(std::string_view reader_message) {
  return fmt::format(fmt::runtime(kInvalidLegacyCommand), reader_message);
}

namespace detail {

namespace {

using Q = QuarnRequest;

constexpr std::array<std::string_view, 4> kCommandKeys{"layout", "metrics", "reactor", "config"};
constexpr std::array<std::string_view, 4> kLegacyKeys{"Reactor", "reactor", "Config", "config"};
constexpr std::array<std::string_view, 4> kCommandCamel{"Layout", "Metrics", "Reactor", "Config"};

Result<std::string> read_text(const Value& v) { return read_string(v); }

// The command object: `{"layout": ...}` and its three siblings, read by the
// rules of a value tree (the value has been buffered to be tried).
Result<CommandInput> read_command_object(const Value& v) {
  DecodeScope scope(false);
  if (!v.is_object() || v.as_object().size() != 1) return velmora::fail(std::string());
  const auto& member = v.as_object().members()[0];
  const Value& payload = member.value;
  if (member.key == kCommandKeys[0]) {
    auto c = Codec<LayoutCommand>::decode(payload);
    if (c) return CommandInput{std::move(*c)};
  } else if (member.key == kCommandKeys[1]) {
    auto c = Codec<MetricsCommand>::decode(payload);
    if (c) return CommandInput{std::move(*c)};
  } else if (member.key == kCommandKeys[2]) {
    auto c = Codec<ReactorCommand>::decode(payload);
    if (c) return CommandInput{std::move(*c)};
  } else if (member.key == kCommandKeys[3]) {
    auto c = Codec<ConfigCommand>::decode(payload);
    if (c) return CommandInput{std::move(*c)};
  }
  return velmora::fail(std::string());
}

// The legacy vocabulary's payload of `Reactor`: the first of the three
// command types that reads it.
Result<CommandInput> read_legacy_reactor(const Value& v) {
  DecodeScope scope(false);
  if (auto c = Codec<LayoutCommand>::decode(v)) return CommandInput{std::move(*c)};
  if (auto c = Codec<MetricsCommand>::decode(v)) return CommandInput{std::move(*c)};
  if (auto c = Codec<ReactorCommand>::decode(v)) return CommandInput{std::move(*c)};
  return velmora::fail(untagged_mismatch("LegacyReactorCommand"));
}

// The JSON text of a legacy command; errors carry their place in that text.
Result<CommandInput> read_legacy(std::string_view text) {
  const std::size_t start = skip_whitespace(text, 0);
  if (start < text.size() && text[start] != '{' && text[start] != '"')
    return velmora::fail(positioned(text, kExpectedValue, start + 1));

  std::size_t end = 0;
  auto parsed = velmora::json::parse_prefix(text, &end);
  if (!parsed) return velmora::fail(parsed.error().text());

  DecodeScope scope(true);
  auto failed = [&](std::string message) -> Result<CommandInput> {
    return velmora::fail(
        positioned(text, message, decode_context().offset.value_or(parsed->source_end())));
  };
  auto var = variant_of(*parsed);
  if (!var) return failed(var.error());
  auto index = variant_index(*var, kLegacyKeys);
  if (!index) return failed(index.error());
  auto payload = newtype_payload(*var);
  if (!payload) return failed(payload.error());

  Result<CommandInput> command;
  if (*index < 2) {
    command = read_legacy_reactor(**payload);
    if (!command) decode_context().offset = (*payload)->source_end();
  } else if (auto c = Codec<ConfigCommand>::decode(**payload)) {
    command = CommandInput{std::move(*c)};
  } else {
    command = velmora::fail(c.error());
  }
  if (!command) return failed(command.error());
  if (auto s = only_whitespace_after(text, end); !s) return velmora::fail(s.error());
  return command;
}

std::size_t command_key_index(const CommandInput& c) { return c.value.index(); }

}  // namespace

template <>
Result<CommandInput> Codec<CommandInput>::decode(const Value& v) {
  if (auto c = read_command_object(v)) return c;
  if (!v.is_string()) return fail_at_end(v, untagged_mismatch("CommandInput"));
  auto legacy = read_legacy(v.as_string());
  if (!legacy) return fail_at_end(v, invalid_legacy_command_json(legacy.error()));
  return legacy;
}

template <>
Result<Written> Codec<CommandInput>::write(const CommandInput& c) {
  auto inner = std::visit([](const auto& cmd) { return written(cmd); }, c.value);
  if (!inner) return inner;
  const std::size_t i = command_key_index(c);
  return Written::newtype_variant(kCommandKeys[i], kCommandCamel[i], std::move(*inner));
}

template <>
Result<EventKind> Codec<EventKind>::decode(const Value& v) {
  return read_enum<EventKind>(v);
}

template <>
Result<Written> Codec<EventKind>::write(const EventKind& k) {
  return write_enum(k);
}

template <>
Result<Q> Codec<Q>::decode(const Value& v) {
  auto found_variant = command_variant<Q>(v);
  if (!found_variant) return velmora::fail(found_variant.error());
  const auto& [var, index] = *found_variant;
  switch (index) {
    case 0: {
      Q::GetWorkspaces c;
      FieldSpec f[] = {{"space_id", Presence::optional, optional_into(c.space_id, Codec<SpaceId>::decode)}};
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 1: {
      Q::GetWorkspacesForDisplay c;
      FieldSpec f[] = {{"display_uuid", Presence::required, into(c.display_uuid, read_text)}};
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 2: return decode_unit<Q, Q::GetDisplays>(var);
    case 3: {
      Q::GetWindows c;
      FieldSpec f[] = {{"space_id", Presence::optional, optional_into(c.space_id, Codec<SpaceId>::decode)}};
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 4: {
      Q::GetWindowsForDisplay c;
      FieldSpec f[] = {{"display_uuid", Presence::required, into(c.display_uuid, read_text)}};
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 5: {
      Q::GetWindowInfo c;
      FieldSpec f[] = {{"window_id", Presence::required, into(c.window_id, Codec<WindowId>::decode)}};
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 6: {
      Q::GetLayoutState c;
      FieldSpec f[] = {
          {"space_id", Presence::optional, optional_into(c.space_id, Codec<SpaceId>::decode)},
          {"workspace_id", Presence::optional, optional_into(c.workspace_id, read_usize)},
      };
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 7: {
      Q::GetLayoutStateForDisplay c;
      FieldSpec f[] = {
          {"display_uuid", Presence::required, into(c.display_uuid, read_text)},
          {"workspace_id", Presence::optional, optional_into(c.workspace_id, read_usize)},
      };
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 8: {
      Q::GetWorkspaceLayouts c;
      FieldSpec f[] = {
          {"space_id", Presence::optional, optional_into(c.space_id, Codec<SpaceId>::decode)},
          {"workspace_id", Presence::optional, optional_into(c.workspace_id, read_usize)},
      };
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 9: {
      Q::GetWorkspaceLayoutsForDisplay c;
      FieldSpec f[] = {
          {"display_uuid", Presence::required, into(c.display_uuid, read_text)},
          {"workspace_id", Presence::optional, optional_into(c.workspace_id, read_usize)},
      };
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 10: return decode_unit<Q, Q::GetApplications>(var);
    case 11: return decode_unit<Q, Q::GetMetrics>(var);
    case 12: return decode_unit<Q, Q::GetBindingMode>(var);
    case 13: return decode_unit<Q, Q::GetConfig>(var);
    case 14: {
      Q::ExecuteCommand c;
      FieldSpec f[] = {{"command", Presence::required, into(c.command, Codec<CommandInput>::decode)}};
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 15: {
      Q::SwitchWorkspaceForDisplay c;
      FieldSpec f[] = {
          {"display_uuid", Presence::required, into(c.display_uuid, read_text)},
          {"index", Presence::required, into(c.index, read_usize)},
      };
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 16: {
      Q::Subscribe c;
      FieldSpec f[] = {{"event", Presence::required, into(c.event, read_enum<EventKind>)}};
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 17: {
      Q::Unsubscribe c;
      FieldSpec f[] = {{"event", Presence::required, into(c.event, read_enum<EventKind>)}};
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 18: {
      Q::SubscribeCli c;
      FieldSpec f[] = {
          {"event", Presence::required, into(c.event, read_enum<EventKind>)},
          {"command", Presence::required, into(c.command, read_text)},
          {"args", Presence::required, into(c.args, read_strings)},
      };
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 19: {
      Q::UnsubscribeCli c;
      FieldSpec f[] = {{"event", Presence::required, into(c.event, read_enum<EventKind>)}};
      return decode_struct_variant<Q>(var, c, f, index);
    }
    case 20: return decode_unit<Q, Q::ListCliSubscriptions>(var);
  }
  return velmora::fail(std::string("unreachable"));
}

namespace {

Written optional_space(const std::optional<SpaceId>& s) {
  return Written::optional(s, [](const SpaceId& id) { return *written(id); });
}
Written optional_index(const std::optional<std::uint64_t>& i) {
  return Written::optional(i, [](std::uint64_t u) { return Written::unsigned_integer(u); });
}

struct RequestWriter {
  std::string_view name, camel;
  using Fields = std::vector<std::pair<std::string_view, Written>>;

  template <class T>
    requires std::is_empty_v<T>
  Result<Written> operator()(const T&) const {
    return Written::unit_variant(name, camel);
  }
  Written sv(Fields fields) const { return Written::struct_variant(name, camel, std::move(fields)); }

  Result<Written> operator()(const Q::GetWorkspaces& c) const { return sv({{"space_id", optional_space(c.space_id)}}); }
  Result<Written> operator()(const Q::GetWorkspacesForDisplay& c) const {
    return sv({{"display_uuid", Written::string(c.display_uuid)}});
  }
  Result<Written> operator()(const Q::GetWindows& c) const { return sv({{"space_id", optional_space(c.space_id)}}); }
  Result<Written> operator()(const Q::GetWindowsForDisplay& c) const {
    return sv({{"display_uuid", Written::string(c.display_uuid)}});
  }
  Result<Written> operator()(const Q::GetWindowInfo& c) const { return sv({{"window_id", *written(c.window_id)}}); }
  Result<Written> operator()(const Q::GetLayoutState& c) const {
    return sv({{"space_id", optional_space(c.space_id)}, {"workspace_id", optional_index(c.workspace_id)}});
  }
  Result<Written> operator()(const Q::GetLayoutStateForDisplay& c) const {
    return sv({{"display_uuid", Written::string(c.display_uuid)},
               {"workspace_id", optional_index(c.workspace_id)}});
  }
  Result<Written> operator()(const Q::GetWorkspaceLayouts& c) const {
    return sv({{"space_id", optional_space(c.space_id)}, {"workspace_id", optional_index(c.workspace_id)}});
  }
  Result<Written> operator()(const Q::GetWorkspaceLayoutsForDisplay& c) const {
    return sv({{"display_uuid", Written::string(c.display_uuid)},
               {"workspace_id", optional_index(c.workspace_id)}});
  }
  Result<Written> operator()(const Q::ExecuteCommand& c) const {
    auto command = written(c.command);
    if (!command) return command;
    return sv({{"command", std::move(*command)}});
  }
  Result<Written> operator()(const Q::SwitchWorkspaceForDisplay& c) const {
    return sv({{"display_uuid", Written::string(c.display_uuid)},
               {"index", Written::unsigned_integer(c.index)}});
  }
  Result<Written> operator()(const Q::Subscribe& c) const { return sv({{"event", write_enum(c.event)}}); }
  Result<Written> operator()(const Q::Unsubscribe& c) const { return sv({{"event", write_enum(c.event)}}); }
  Result<Written> operator()(const Q::SubscribeCli& c) const {
    return sv({{"event", write_enum(c.event)},
               {"command", Written::string(c.command)},
               {"args", Written::strings(c.args)}});
  }
  Result<Written> operator()(const Q::UnsubscribeCli& c) const { return sv({{"event", write_enum(c.event)}}); }
};

}  // namespace

template <>
Result<Written> Codec<Q>::write(const Q& r) {
  return std::visit(RequestWriter{r.name(), r.camel_name()}, r.value);
}

}  // namespace detail

velmora::Result<QuarnRequest> decode_request(std::string_view text) {
  std::size_t end = 0;
  auto parsed = velmora::json::parse_prefix(text, &end);
  if (!parsed) return velmora::fail(parsed.error().text());
  auto request = from_parsed_json_text<QuarnRequest>(*parsed);
  if (!request)
    return velmora::fail(positioned(text, request.error().message,
                                    request.error().offset.value_or(parsed->source_end())));
  if (auto s = only_whitespace_after(text, end); !s) return velmora::fail(s.error());
  return std::move(*request);
}

velmora::Result<std::string> encode_command(const CommandInput& command) {
  if (auto generic = with_generic_set_value(command)) return to_json_text(*generic);
  return to_json_text(command);
}

velmora::Result<std::string> encode_request(const QuarnRequest& request) {
  if (const auto* execute = std::get_if<QuarnRequest::ExecuteCommand>(&request.value))
    if (auto generic = with_generic_set_value(execute->command))
      return to_json_text(QuarnRequest{QuarnRequest::ExecuteCommand{std::move(*generic)}});
  return to_json_text(request);
}

}  // namespace quarn_protocol
