#include "quarn_protocol/events.hpp"

#include <fmt/format.h>

#include "decode_support.hpp"

namespace quarn_protocol {

namespace {

constexpr std::string_view kTypeKey = "type";
constexpr std::string_view kEventExpecting = "internally tagged enum QuarnEvent";

using detail::positioned;

template <class T>
velmora::Result<QuarnEvent> read_fields(std::string_view text) {
  auto fields = velmora::serde::from_json_text<T>(text);
  if (!fields) return velmora::fail(fields.error().text());
  return QuarnEvent{std::move(*fields)};
}

template <std::size_t I = 0>
velmora::Result<QuarnEvent> read_variant(std::size_t index, std::string_view text) {
  if constexpr (I < std::variant_size_v<QuarnEvent::Value>) {
    if (index == I) return read_fields<std::variant_alternative_t<I, QuarnEvent::Value>>(text);
    return read_variant<I + 1>(index, text);
  } else {
    return velmora::fail(std::string("unreachable"));
  }
}

}  // namespace

std::string debug_text(const WorkspaceId& id) {
  return fmt::format("VirtualWorkspaceId({}v{})", id.idx, id.version);
}

EventKind kind_of(const QuarnEvent& event) {
  return *enum_from_name<EventKind>(event.name());
}

velmora::Result<std::string> write_event(const QuarnEvent& event) {
  auto fields = std::visit([](const auto& e) { return velmora::serde::to_json_value(e); }, event.value);
  if (!fields) return velmora::fail(fields.error());
  velmora::json::Object out;
  out.push_back(std::string(kTypeKey), std::string(event.name()));
  for (auto& m : fields->as_object().members()) out.push_back(std::move(m.key), std::move(m.value));
  return velmora::json::write(velmora::json::Value(std::move(out)));
}

velmora::Result<QuarnEvent> read_event(std::string_view text) {
  auto parsed = velmora::json::parse(text);
  if (!parsed) return velmora::fail(parsed.error().text());
  if (!parsed->is_object())
    return velmora::fail(positioned(text, detail::invalid_type(detail::found(*parsed), kEventExpecting),
                                    parsed->source_end()));
  const auto& members = parsed->as_object().members();
  const velmora::json::Member* tag = nullptr;
  for (const auto& m : members)
    if (m.key == kTypeKey) {
      tag = &m;
      break;
    }
  if (!tag) return velmora::fail(positioned(text, detail::missing_field(kTypeKey), parsed->source_end()));
  if (!tag->value.is_string())
    return velmora::fail(positioned(text, detail::invalid_type(detail::found(tag->value), "variant identifier"),
                                    tag->value.source_end()));
  const auto& names = QuarnEvent::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == tag->value.as_string()) return read_variant(i, text);
  return velmora::fail(positioned(text, detail::unknown_variant(tag->value.as_string(), names),
                                  tag->value.source_end()));
}

}  // namespace quarn_protocol
