// Schema-to-TypeScript type mapping and the types module.
#include <array>

#include "plexa_bridge/codegen.hpp"
#include "plexa_bridge/package.hpp"

namespace plexa_bridge::codegen {

namespace {

thread_local std::string t_context;
thread_local std::vector<CodegenWarning> t_warnings;

// The word the generated comments use for the host side.
constexpr std::string_view kTypesHostWord = "호스트";

constexpr std::array<std::string_view, 22> kHostInternalNames = {
    "ip",    "int",   "Null",  "int8",   "uint",   "ipv4",   "ipv6",   "Uuid",    "int16",   "int32",   "int64",
    "uint8", "float", "String", "int128", "uint16", "uint32", "uint64", "double", "Boolean", "uint128", "Character"};
constexpr std::array<std::string_view, 11> kHostInternalPrefixes = {
    "Tuple_of_", "Array_of_", "Array_size_", "Array_up_to_size_", "Set_of_", "Map_of_",
    "Nullable_", "Result_of_", "Bound_of_",  "Range_of_",         "Either_"};
// Names that clash with JavaScript's own types.
constexpr std::array<std::string_view, 10> kJsBuiltinNames = {"Null",   "Array",  "String",  "Number",  "Object",
                                                              "Symbol", "BigInt", "Boolean", "Promise", "Function"};

const Json* schema_member(const Json& schema, std::string_view key) { return schema.is_object() ? schema.find(key) : nullptr; }

bool string_is(const Json* v, std::string_view text) { return v != nullptr && v->is_string() && v->as_string() == text; }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::string map_all(const velmora::json::Array& elements, std::string_view sep) {
  std::vector<std::string> parts;
  for (const Json& e : elements) parts.push_back(ts_type_from_schema(e));
  return join(parts, sep);
}

bool wide_integer(const Json& schema) {
  const Json* format = schema_member(schema, "format");
  return string_is(format, "int64") || string_is(format, "uint64");
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

std::string array_type(const Json& schema) {
  const Json* items = schema_member(schema, "items");
  const Json* prefix = schema_member(schema, "prefixItems");
  if (items != nullptr && items->is_array()) return "[" + map_all(items->as_array(), ", ") + "]";
  if (prefix != nullptr && prefix->is_array()) return "[" + map_all(prefix->as_array(), ", ") + "]";
  if (items != nullptr && items->is_object() && string_is(items->find("type"), "integer") &&
      string_is(items->find("format"), "uint8"))
    return "Uint8Array | ArrayBuffer | number[]";
  const std::string element = items != nullptr ? ts_type_from_schema(*items) : unknown_fallback(schema);
  const Json* unique = schema_member(schema, "uniqueItems");
  if (unique != nullptr && unique->is_bool() && unique->as_bool()) return "Set<" + element + ">";
  if (element.find(" | ") != std::string::npos) return "(" + element + ")[]";
  return element + "[]";
}

std::string type_name_entry(const Json& schema, const std::string& entry) {
  if (entry == "null" || entry == "boolean" || entry == "number" || entry == "string") return entry;
  if (entry == "integer") return wide_integer(schema) ? "number | bigint" : "number";
  if (entry == "object") return ts_object_from_schema(schema);
  if (entry == "array") {
    const Json* items = schema_member(schema, "items");
    return (items != nullptr ? ts_type_from_schema(*items) : unknown_fallback(schema)) + "[]";
  }
  return unknown_fallback(schema);
}

}  // namespace

std::string warning_line(const CodegenWarning& w) {
  return w.context + ": unmapped schema fell back to \"unknown\" (" + w.reason + ")";
}

void clear_codegen_warnings() { t_warnings.clear(); }
void set_codegen_command_context(std::string_view context) { t_context = std::string(context); }
void record_unknown_fallback(CodegenWarning warning) { t_warnings.push_back(std::move(warning)); }
std::vector<CodegenWarning> take_codegen_warnings() { return std::exchange(t_warnings, {}); }

std::string unknown_fallback(const Json& schema) {
  std::string reason = "untyped schema";
  const Json* type = schema_member(schema, "type");
  if (type != nullptr && type->is_string()) {
    reason = type->as_string();
    const Json* format = schema_member(schema, "format");
    if (format != nullptr && format->is_string()) reason += " (format: " + format->as_string() + ")";
  }
  record_unknown_fallback({std::move(reason), t_context});
  return "unknown";
}

std::string ts_type_from_schema(const Json& schema) {
  if (const Json* ref = schema_member(schema, "$ref"); ref != nullptr && ref->is_string()) {
    std::string_view r = ref->as_string();
    for (std::string_view prefix : {std::string_view("#/definitions/"), std::string_view("#/$defs/")})
      if (r.starts_with(prefix)) return std::string(r.substr(prefix.size()));
    return std::string(r);
  }
  if (const Json* all = schema_member(schema, "allOf"); all != nullptr && all->is_array()) return map_all(all->as_array(), " & ");
  if (const Json* any = schema_member(schema, "anyOf"); any != nullptr && any->is_array()) return map_all(any->as_array(), " | ");
  if (const Json* one = schema_member(schema, "oneOf"); one != nullptr && one->is_array()) return map_all(one->as_array(), " | ");
  const Json* type = schema_member(schema, "type");
  if (type == nullptr) return unknown_fallback(schema);
  if (type->is_string()) {
    const std::string& t = type->as_string();
    if (t == "null" || t == "boolean" || t == "number") return t;
    const Json* values = schema_member(schema, "enum");
    if (t == "string") {
      std::vector<std::string> literals;
      if (values != nullptr && values->is_array())
        for (const Json& v : values->as_array())
          if (v.is_string()) literals.push_back("'" + v.as_string() + "'");
      return literals.empty() ? "string" : join(literals, " | ");
    }
    if (t == "integer") {
      std::vector<std::string> literals;
      if (values != nullptr && values->is_array())
        for (const Json& v : values->as_array())
          if (v.is_number()) literals.push_back(velmora::json::write(v));
      if (!literals.empty()) return join(literals, " | ");
      return wide_integer(schema) ? "number | bigint" : "number";
    }
    if (t == "object") return ts_object_from_schema(schema);
    if (t == "array") return array_type(schema);
    return unknown_fallback(schema);
  }
  if (type->is_array()) {
    std::vector<std::string> parts;
    for (const Json& entry : type->as_array())
      if (entry.is_string()) parts.push_back(type_name_entry(schema, entry.as_string()));
    return join(parts, " | ");
  }
  return unknown_fallback(schema);
}

std::optional<std::string> const_literal(const Json& schema) {
  const Json* c = schema_member(schema, "const");
  if (c == nullptr) return std::nullopt;
  if (c->is_bool()) return std::string(c->as_bool() ? "true" : "false");
  if (c->is_number()) return velmora::json::write(*c);
  if (c->is_string()) return "'" + c->as_string() + "'";
  return std::nullopt;
}

std::string ts_object_from_schema(const Json& schema) {
  std::set<std::string> required;
  if (const Json* r = schema_member(schema, "required"); r != nullptr && r->is_array())
    for (const Json& name : r->as_array())
      if (name.is_string()) required.insert(name.as_string());
  if (const Json* properties = schema_member(schema, "properties"); properties != nullptr && properties->is_object()) {
    std::vector<std::string> entries;
    for (const auto& m : properties->as_object().members()) {
      const std::string& key = m.key;
      const Json& property = m.value;
      std::string entry;
      if (const Json* d = schema_member(property, "description"); d != nullptr && d->is_string())
        entry += "  /** " + replace_all(d->as_string(), "\n", " ") + " */\n";
      auto literal = const_literal(property);
      entry += "  " + key + (required.contains(key) ? "" : "?") + ": " +
               (literal ? *literal : ts_type_from_schema(property)) + ";";
      entries.push_back(std::move(entry));
    }
    return "{\n" + join(entries, "\n") + "\n}";
  }
  if (const Json* extra = schema_member(schema, "additionalProperties"))
    return "Record<string, " + ts_type_from_schema(*extra) + ">";
  return "Record<string, unknown>";
}

void collect_ref_type_names(const Json& schema, std::set<std::string>& names) {
  if (const Json* ref = schema_member(schema, "$ref"); ref != nullptr && ref->is_string()) {
    const std::string& r = ref->as_string();
    const auto slash = r.rfind('/');
    names.insert(slash == std::string::npos ? r : r.substr(slash + 1));
    return;
  }
  std::vector<const Json*> children;
  for (std::string_view key : {"allOf", "anyOf", "oneOf"})
    if (const Json* list = schema_member(schema, key); list != nullptr && list->is_array())
      for (const Json& e : list->as_array()) children.push_back(&e);
  if (const Json* items = schema_member(schema, "items")) {
    if (items->is_object()) children.push_back(items);
    else if (items->is_array())
      for (const Json& e : items->as_array()) children.push_back(&e);
  }
  if (const Json* prefix = schema_member(schema, "prefixItems"); prefix != nullptr && prefix->is_array())
    for (const Json& e : prefix->as_array()) children.push_back(&e);
  if (const Json* properties = schema_member(schema, "properties"); properties != nullptr && properties->is_object())
    for (const auto& m : properties->as_object().members()) children.push_back(&m.value);
  if (const Json* extra = schema_member(schema, "additionalProperties"); extra != nullptr && extra->is_object())
    children.push_back(extra);
  for (const Json* child : children) collect_ref_type_names(*child, names);
}

bool is_host_internal_type_name(std::string_view name) {
  for (std::string_view n : kHostInternalNames)
    if (name == n) return true;
  for (std::string_view p : kHostInternalPrefixes)
    if (name.starts_with(p)) return true;
  return false;
}

std::string js_doc_comment(std::string_view text) {
  return "/**\n * " + replace_all(std::string(text), "\n", "\n * ") + "\n */\n";
}

std::string deprecated_alias_js_doc(std::string_view name) {
  std::string out = "/**\n * @deprecated " + std::string(kTypesHostWord) + " 내부 타입명(`" + std::string(name) +
                    "`)이 그대로 노출된 레거시 별칭입니다.";
  for (std::string_view builtin : kJsBuiltinNames)
    if (name == builtin) out += " 이 이름은 JS 내장 타입과 충돌하므로 특히 직접 import 하지 마세요.";
  out +=
      "\n * 새 코드는 인라인 타입을 사용하세요 — 생성 명령 시그니처는 이미 정화됐고,\n"
      " * 이 별칭은 기존 코드 호환을 위해 유지됩니다.\n */\n";
  return out;
}

namespace {

// Emits each named type once, in the order asked.
class TypeEmitter {
 public:
  void emit(const std::string& name, const Json& schema) {
    if (!emitted_.insert(name).second) return;
    set_codegen_command_context(name);
    if (is_host_internal_type_name(name)) {
      out_ += deprecated_alias_js_doc(name);
    } else if (const Json* d = schema_member(schema, "description"); d != nullptr && d->is_string()) {
      out_ += js_doc_comment(d->as_string());
    }
    out_ += "export type " + name + " = " + ts_type_from_schema(schema) + ";\n\n";
  }
  std::string& text() { return out_; }

 private:
  std::set<std::string> emitted_;
  std::string out_;
};

}  // namespace

std::string generate_types_ts(const RegistryState& registry) {
  TypeEmitter emitter;
  emitter.text() =
      "export type { EngineClient, PlexaError } from '@plexa-bridge/types';\n"
      "export { PlexaCommandError } from '@plexa-bridge/types';\n\n";
  // One table of every command's definitions: a name met again keeps its
  // first place and takes the later schema.
  velmora::json::Object table;
  for (const auto& [id, command] : registry.commands)
    if (command->definitions && command->definitions->is_object())
      for (const auto& m : command->definitions->as_object().members()) table.set(m.key, m.value);
  for (const auto& m : table.members()) emitter.emit(m.key, m.value);
  for (const auto& [id, command] : registry.commands) {
    if (command->input_type != "()") emitter.emit(command->input_type, *command->input_schema);
    if (command->output_type != "()") emitter.emit(command->output_type, *command->output_schema);
  }
  return std::move(emitter.text());
}

}  // namespace plexa_bridge::codegen
