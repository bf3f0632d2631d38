#include "quarn_protocol/client.hpp"
#include "quarn_protocol/codec.hpp"

#include "codec_impl.hpp"

namespace quarn_protocol {

using detail::Codec;

template <class T>
velmora::Result<T> from_value(const velmora::json::Value& v) {
  detail::DecodeScope scope(false);
  return Codec<T>::decode(v);
}

template <class T>
velmora::Result<T> from_command_value(const velmora::json::Value& v) {
  detail::DecodeScope scope(false, detail::ClientReading::command_values);
  return Codec<T>::decode(v);
}

template velmora::Result<LayoutCommand> from_command_value<LayoutCommand>(const velmora::json::Value&);
template velmora::Result<ReactorCommand> from_command_value<ReactorCommand>(const velmora::json::Value&);
template velmora::Result<ConfigCommand> from_command_value<ConfigCommand>(const velmora::json::Value&);

template <class T>
std::expected<T, TextDecodeError> from_parsed_json_text(const velmora::json::Value& v) {
  detail::DecodeScope scope(true);
  auto value = Codec<T>::decode(v);
  if (!value) return std::unexpected(TextDecodeError{value.error(), detail::decode_context().offset});
  return std::move(*value);
}

template <class T>
velmora::Result<T> from_json_text(std::string_view text) {
  auto parsed = velmora::json::parse(text);
  if (!parsed) return velmora::fail(parsed.error().text());
  auto value = from_parsed_json_text<T>(*parsed);
  if (!value) {
    return velmora::fail(detail::positioned(text, value.error().message,
                                            value.error().offset.value_or(parsed->source_end())));
  }
  return std::move(*value);
}

template <class T>
velmora::Result<velmora::json::Value> to_json_value(const T& value, bool sort_keys) {
  auto w = Codec<T>::write(value);
  if (!w) return velmora::fail(w.error());
  return detail::to_json(*w, sort_keys);
}

template <class T>
velmora::Result<std::string> to_json_text(const T& value, bool pretty) {
  auto v = quarn_protocol::to_json_value(value);
  if (!v) return velmora::fail(v.error());
  return velmora::json::write(*v, {.pretty = pretty});
}

template <class T>
velmora::Result<std::string> to_ron(const T& value) {
  auto w = Codec<T>::write(value);
  if (!w) return velmora::fail(w.error());
  return detail::to_ron(*w);
}

template <class T>
bool write_ron(const T& value, velmora::ron::Writer& w) {
  auto written = Codec<T>::write(value);
  if (!written) return w.fail(written.error());
  detail::to_ron(w, *written);
  return !w.failed();
}

template <class T>
std::expected<T, velmora::ron::Error> from_ron_text(std::string_view text) {
  velmora::ron::Reader r(text);
  T out{};
  if (!r.read_prelude() || !quarn_protocol::read_ron(r, out) || !r.finish()) return std::unexpected(r.error());
  return out;
}

template <class T>
velmora::Result<std::string> to_toml(const T& value) {
  auto w = Codec<T>::write(value);
  if (!w) return velmora::fail(w.error());
  return detail::to_toml(*w);
}

template <class T>
std::string debug_string(const T& value) {
  auto w = Codec<T>::write(value);
  return w ? detail::to_debug(*w) : w.error();
}

#define QUARN_CODEC_FORMS(T)                                                              \
  template velmora::Result<T> from_value<T>(const velmora::json::Value&);                 \
  template velmora::Result<T> from_json_text<T>(std::string_view);                        \
  template std::expected<T, TextDecodeError> from_parsed_json_text<T>(const velmora::json::Value&); \
  template velmora::Result<velmora::json::Value> to_json_value<T>(const T&, bool);        \
  template velmora::Result<std::string> to_json_text<T>(const T&, bool);                  \
  template velmora::Result<std::string> to_ron<T>(const T&);                              \
  template bool write_ron<T>(const T&, velmora::ron::Writer&);                            \
  template velmora::Result<std::string> to_toml<T>(const T&);                             \
  template std::string debug_string<T>(const T&);

QUARN_CODEC_FORMS(WindowId)
QUARN_CODEC_FORMS(WindowServerId)
QUARN_CODEC_FORMS(SpaceId)
QUARN_CODEC_FORMS(WorkspaceSelector)
QUARN_CODEC_FORMS(DisplaySelector)
QUARN_CODEC_FORMS(Direction)
QUARN_CODEC_FORMS(Orientation)
QUARN_CODEC_FORMS(ResizeOrientation)
QUARN_CODEC_FORMS(LayoutKind)
QUARN_CODEC_FORMS(LayoutMode)
QUARN_CODEC_FORMS(FloatingWindowSizePreset)
QUARN_CODEC_FORMS(AnimationEasing)
QUARN_CODEC_FORMS(FloatingWindowSize)
QUARN_CODEC_FORMS(ToggleWindowFloatingOptions)
QUARN_CODEC_FORMS(RestoreScope)
QUARN_CODEC_FORMS(RestoreSource)
QUARN_CODEC_FORMS(LayoutCommand)
QUARN_CODEC_FORMS(ReactorCommand)
QUARN_CODEC_FORMS(MetricsCommand)
QUARN_CODEC_FORMS(ConfigCommand)
QUARN_CODEC_FORMS(ExecCmd)
QUARN_CODEC_FORMS(WmCmd)
QUARN_CODEC_FORMS(ConfiguredLayoutCommand)
QUARN_CODEC_FORMS(Command)
QUARN_CODEC_FORMS(WmCommand)
QUARN_CODEC_FORMS(EventKind)
QUARN_CODEC_FORMS(CommandInput)
QUARN_CODEC_FORMS(QuarnRequest)

#undef QUARN_CODEC_FORMS

#define QUARN_RON_READ(T) template std::expected<T, velmora::ron::Error> from_ron_text<T>(std::string_view);

QUARN_RON_READ(WindowId)
QUARN_RON_READ(WindowServerId)
QUARN_RON_READ(SpaceId)
QUARN_RON_READ(Direction)
QUARN_RON_READ(Orientation)
QUARN_RON_READ(ResizeOrientation)
QUARN_RON_READ(LayoutKind)
QUARN_RON_READ(LayoutMode)
QUARN_RON_READ(FloatingWindowSizePreset)
QUARN_RON_READ(AnimationEasing)
QUARN_RON_READ(RestoreScope)
QUARN_RON_READ(RestoreSource)

#undef QUARN_RON_READ

}  // namespace quarn_protocol
