#include "quarn_protocol/key_table.hpp"

#include "codec_impl.hpp"
#include "velmora/toml_document.hpp"

namespace quarn_protocol {

namespace {

using detail::Written;
using velmora::json::Object;
using velmora::json::Value;

}  // namespace

velmora::Result<Value> binding_toml_value(const WmCommand& command) {
  auto w = detail::written(command);
  if (!w) return std::unexpected(w.error());
  const Written* c = &*w;
  while (c->kind == Written::Kind::untagged) c = &c->items[0];
  if (c->kind == Written::Kind::newtype_variant && c->items[0].kind == Written::Kind::none) return Value(c->text);
  return detail::to_toml_value(*c);
}

velmora::Status serialize_toml(const WmCommand& command, Object& table, std::string_view key) {
  auto v = binding_toml_value(command);
  if (!v) return std::unexpected(v.error());
  table.set(std::string(key), std::move(*v));
  return {};
}

std::string key_table_toml(const std::vector<std::string>& path, const Object& table) {
  Object sorted = table;
  sorted.sort_by_key();
  Value root(std::move(sorted));
  for (auto key = path.rbegin(); key != path.rend(); ++key) {
    Object outer;
    outer.push_back(*key, std::move(root));
    root = Value(std::move(outer));
  }
  // The root is a table, so the writer cannot fail.
  return *velmora::toml::write_document(root, detail::toml_style());
}

}  // namespace quarn_protocol
