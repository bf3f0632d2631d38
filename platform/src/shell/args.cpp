#include "platform/shell.hpp"
#include "platform/shell_args.hpp"

namespace velmora::shell {

Result<Args> Args::read(std::string command, std::string_view body) {
  Args a;
  a.command_ = std::move(command);
  auto v = json::parse(body.empty() ? std::string_view("{}") : body);
  if (!v) return fail(fmt::format("invalid args for command `{}`: {}", a.command_, v.error().text()));
  if (v->is_object()) a.value_ = std::move(*v);
  return a;
}

Result<Args> Args::read(const InvokeCall& call) { return read(call.command, call.body); }

namespace {
std::string describeArg(const json::Value& v) {
  serde::Decoder d(serde::Form::kJsonValue, serde::DecodeOptions{.sorted_keys = false, .null_text = "null"});
  return d.unexpected(v);
}
}  // namespace

Result<json::Value> Args::get_object(std::string_view key, std::string_view expecting) const {
  const json::Value* v = find(key);
  if (!v) return fail(invalid_args_text(command_, key, fmt::format("command {} missing required key {}", command_, key)));
  if (!v->is_object())
    return fail(
        invalid_args_text(command_, key, fmt::format("invalid type: {}, expected {}", describeArg(*v), expecting)));
  return *v;
}

Result<std::string> Args::get_enum(std::string_view key, std::initializer_list<std::string_view> names) const {
  const json::Value* v = find(key);
  if (!v) return fail(invalid_args_text(command_, key, fmt::format("command {} missing required key {}", command_, key)));
  std::string list;
  for (auto n : names) list += (list.empty() ? "" : ", ") + fmt::format("`{}`", n);
  std::string expecting = names.size() == 1 ? list : "one of " + list;
  if (!v->is_string())
    return fail(
        invalid_args_text(command_, key, fmt::format("invalid type: {}, expected {}", describeArg(*v), expecting)));
  for (auto n : names)
    if (v->as_string() == n) return v->as_string();
  return fail(invalid_args_text(command_, key, fmt::format("unknown variant `{}`, expected {}", v->as_string(), expecting)));
}

}  // namespace velmora::shell
