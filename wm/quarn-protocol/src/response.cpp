#include "quarn_protocol/response.hpp"

#include <fmt/format.h>

#include "decode_support.hpp"
#include "quarn_protocol/generic_value.hpp"

namespace quarn_protocol {

namespace {

using velmora::json::Object;
using velmora::json::Value;

constexpr std::string_view kData = "data";
constexpr std::string_view kError = "error";
constexpr std::string_view kMessage = "message";
constexpr std::string_view kDetails = "details";
constexpr std::string_view kResponseTypeName = "QuarnResponse";

Value kind_value(std::string_view key, EventKind kind) {
  return Object{{std::string(key), std::string(event_kind_text(kind))}};
}

Value strings_value(const std::vector<std::string>& items) {
  velmora::json::Array a;
  for (const auto& s : items) a.push_back(s);
  return a;
}

// The object of one command subscription, keys in byte order.
Value cli_entry(const CliSubscription& s) {
  return Object{{"args", strings_value(s.args)},
                {"command", s.command},
                {"event", std::string(event_kind_text(s.event))}};
}

}  // namespace

QuarnResponse QuarnResponse::error(std::string_view message, std::optional<std::string_view> details) {
  Object e;
  if (details) e.push_back(std::string(kDetails), std::string(*details));
  e.push_back(std::string(kMessage), std::string(message));
  return {Error{std::move(e)}};
}

std::string write_response(const QuarnResponse& response) {
  Object envelope;
  if (const auto* ok = std::get_if<QuarnResponse::Success>(&response.value))
    envelope.push_back(std::string(kData), ok->data);
  else
    envelope.push_back(std::string(kError), std::get<QuarnResponse::Error>(response.value).error);
  return velmora::json::write(Value(std::move(envelope)));
}

namespace {

// The one member under key when the value is an object that names it once:
// the envelope's forms do not match a missing or a repeated key.
Value* only_member(Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  Value* found = nullptr;
  for (auto& m : v.as_object().members()) {
    if (m.key != key) continue;
    if (found) return nullptr;
    found = &m.value;
  }
  return found;
}

}  // namespace

velmora::Result<QuarnResponse> read_response(std::string_view text) {
  // The reply is the text before its first NUL.
  text = text.substr(0, text.find('\0'));
  std::size_t end = 0;
  auto parsed = parse_buffered_json(text, &end);
  if (!parsed) return velmora::fail(parsed.error().text());
  QuarnResponse response;
  if (Value* data = only_member(*parsed, kData))
    response = QuarnResponse::success(json_value_from_buffered(std::move(*data)));
  else if (Value* error = only_member(*parsed, kError))
    response = QuarnResponse{QuarnResponse::Error{json_value_from_buffered(std::move(*error))}};
  else
    return velmora::fail(detail::untagged_mismatch(kResponseTypeName));
  // Left-over text is judged after the forms.
  if (auto rest = only_whitespace_after(text, end); !rest) return velmora::fail(rest.error());
  return response;
}

std::string error_message(const QuarnResponse::Error& e) {
  if (e.error.is_object())
    if (const Value* m = e.error.find(kMessage); m && m->is_string()) return m->as_string();
  if (e.error.is_string()) return e.error.as_string();
  return velmora::json::write(e.error);
}

std::string display_not_found(std::string_view uuid) {
  return fmt::format(fmt::runtime(kDisplayNotFound), uuid);
}

std::string invalid_request_format(std::string_view decode_error) {
  return fmt::format(fmt::runtime(kInvalidRequestFormat), decode_error);
}

Value subscribed_value(EventKind kind) { return kind_value("subscribed", kind); }
Value unsubscribed_value(EventKind kind) { return kind_value("unsubscribed", kind); }
Value cli_unsubscribed_value(EventKind kind) { return kind_value("cli_unsubscribed", kind); }

Value cli_subscribed_value(const CliSubscription& s) {
  return Object{{"args", strings_value(s.args)},
                {"cli_subscribed", std::string(event_kind_text(s.event))},
                {"command", s.command}};
}

Value cli_subscriptions_value(const std::vector<CliSubscription>& subs) {
  velmora::json::Array entries;
  for (const auto& s : subs) entries.push_back(cli_entry(s));
  return Object{{"cli_subscriptions", std::move(entries)},
                {"total_count", static_cast<std::uint64_t>(subs.size())}};
}

}  // namespace quarn_protocol
