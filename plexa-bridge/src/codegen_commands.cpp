// The commands module, the hash module, the event listeners and the
// generation step that makes them with the contract text.
#include <fmt/format.h>

#include "plexa_bridge/codegen.hpp"
#include "plexa_bridge/package.hpp"

namespace plexa_bridge::codegen {

namespace {

const Json* member(const Json& schema, std::string_view key) { return schema.is_object() ? schema.find(key) : nullptr; }

constexpr std::string_view kHostWord = "호스트";

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

std::string options_comment() {
  return std::string(
             "/**\n"
             " * 이 패키지 생성 명령의 호출 옵션 — 모든 생성 함수의 마지막 파라미터.\n"
             " *\n"
             " * ⚠️ **얕은 취소**: `signal` 이 실행 중에 abort 되면 **JS 프라미스만 거부되고**\n"
             " * (shallow cancellation) ") +
         std::string(kHostWord) +
         " 명령은 끝까지 실행되거나 이미 완료됐을 수 있습니다.\n"
         " * 취소/타임아웃은 \"명령이 실행되지 않았음\"을 보장하지 않습니다.\n"
         " *\n"
         " * ⚠️ **`retryable: true` ≠ 재실행 안전**: `transport.timeout`·`cancelled` 등\n"
         " * retryable 오류는 재시도 시 실패 유형이 사라질 수 있음을 뜻할 뿐, 명령을 다시\n"
         " * 실행해도 안전하다는 뜻이 아닙니다. 비멱등 명령의 재시도는 상태를 재조회해 이전\n"
         " * 시도가 반영되지 않았음을 확인한 뒤에만 하세요.\n"
         " *\n"
         " * 전체 의미론은 docs/compatibility-matrix.md \"Signal semantics in detail\" 및\n"
         " * 원본 타입(`InvokeOptions`(@plexa-bridge/types)) 문서를 참고하세요.\n"
         " */\n";
}

std::string convention_comment() {
  return "// ── 호출 규약 알림 " + repeat("─", 49) +
         "\n"
         "// 이 패키지는 두 호출 규약이 혼재합니다 — 시그니처로 구분하세요:\n"
         "//   - positional 함수(PackageBuilder::function): 인자를 그대로 나열 — add(1, 2)\n"
         "//   - struct 기반 명령(#[command]): 필드 객체 하나 — addNumbers({ a: 1, b: 2 })\n"
         "// " +
         repeat("─", 65) + "\n\n";
}

std::string json_literal(std::string_view text) { return velmora::json::write(Json(text)); }

bool is_scalar_or_bytes(const Json& schema) {
  const Json* type = member(schema, "type");
  if (type != nullptr && type->is_string()) {
    const std::string& t = type->as_string();
    if (t == "number" || t == "string" || t == "integer" || t == "boolean") return true;
  }
  return is_byte_buffer_schema(schema);
}

// The run-time helper a command's input calls for, if any beyond invokeGenerated.
std::optional<std::string> field_helper(const Command& c) {
  if (generated_byte_field_name(*c.input_schema)) return "invokeGeneratedBytes";
  if (auto names = generated_field_names(*c.input_schema, *c.definitions)) {
    if (names->size() == 2) return "createGeneratedFields2";
    return fmt::format("invokeGeneratedFields{}", names->size());
  }
  return std::nullopt;
}

std::string command_block(const std::string& id, const Command& c) {
  const std::string out_type = c.output_type == "()"                          ? "void"
                               : is_host_internal_type_name(c.output_type) ? ts_type_from_schema(*c.output_schema)
                                                                            : c.output_type;
  const std::string in_type = c.input_type == "()"                          ? "()"
                              : is_host_internal_type_name(c.input_type) ? ts_type_from_schema(*c.input_schema)
                                                                          : c.input_type;
  set_codegen_command_context(id);
  std::string out;
  if (c.description) out += js_doc_comment(*c.description);
  const std::string fn = command_function_name(id);
  const std::string head = fmt::format("export function {}(", fn);
  const std::string tail = fmt::format("}}\n{}.commandId = '{}';\n\n", fn, id);

  if (c.function_args) {
    const int n = *c.function_args;
    const Json* items = member(*c.input_schema, "items");
    std::vector<std::string> params, names;
    for (int i = 0; i < n; ++i) {
      std::string type = "unknown";
      if (items != nullptr && items->is_array() && static_cast<int>(items->as_array().size()) > i)
        type = ts_type_from_schema(items->as_array()[i]);
      params.push_back(fmt::format("arg{}: {}", i, type));
      names.push_back(fmt::format("arg{}", i));
    }
    params.push_back("options?: InvokeOptions");
    const std::string args = n > 0 ? fmt::format("[{}]", fmt::join(names, ", ")) : "null";
    const std::string then = out_type == "void" ? ".then(() => undefined)" : "";
    out += fmt::format("{}{}): Promise<{}> {{\n  return invokeGenerated<{}>({}, '{}', {}, options){};\n", head,
                       fmt::join(params, ", "), out_type, out_type, c.id, id, args, then);
    return out + tail;
  }
  if (in_type == "()") {
    out += fmt::format("{}options?: InvokeOptions): Promise<{}> {{\n  return invokeGenerated<{}>({}, '{}', undefined, options);\n",
                       head, out_type, out_type, c.id, id);
    return out + tail;
  }
  const std::string signature = fmt::format("{}input: {}, options?: InvokeOptions): Promise<{}> {{\n", head, in_type, out_type);
  if (auto bytes = generated_byte_field_name(*c.input_schema)) {
    out += signature + fmt::format("  return invokeGeneratedBytes<{}>({}, '{}', input, input[{}], options);\n", out_type,
                                   c.id, id, json_literal(*bytes));
    return out + tail;
  }
  if (auto fields = generated_field_names(*c.input_schema, *c.definitions)) {
    if (fields->size() == 2)
      return out + fmt::format("export const {} = createGeneratedFields2<{}, {}>({}, '{}', {}, {}, '{}');\n\n", fn,
                               in_type, out_type, c.id, id, json_literal((*fields)[0]), json_literal((*fields)[1]), fn);
    std::vector<std::string> accessors;
    for (const auto& f : *fields) accessors.push_back("input[" + json_literal(f) + "]");
    out += signature + fmt::format("  return invokeGeneratedFields{}<{}>({}, '{}', input, {}, options);\n", fields->size(),
                                   out_type, c.id, id, fmt::join(accessors, ", "));
    return out + tail;
  }
  out += signature + fmt::format("  return invokeGenerated<{}>({}, '{}', input, options);\n", out_type, c.id, id);
  return out + tail;
}

}  // namespace

std::string command_function_name(std::string_view id) {
  std::string out;
  bool after_separator = false;
  for (char ch : id) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
    if (!lower && !upper && !digit) {
      after_separator = true;
      continue;
    }
    if (out.empty()) out += static_cast<char>(upper ? c - 'A' + 'a' : c);
    else if (after_separator && lower) out += static_cast<char>(c - 'a' + 'A');
    else out += static_cast<char>(c);
    after_separator = false;
  }
  return out.empty() ? "command" : out;
}

bool is_byte_buffer_schema(const Json& schema) {
  const Json* type = member(schema, "type");
  const Json* items = member(schema, "items");
  if (type == nullptr || !type->is_string() || type->as_string() != "array" || items == nullptr) return false;
  const Json* item_type = member(*items, "type");
  const Json* format = member(*items, "format");
  return item_type != nullptr && item_type->is_string() && item_type->as_string() == "integer" && format != nullptr &&
         format->is_string() && format->as_string() == "uint8";
}

std::optional<std::string> generated_byte_field_name(const Json& input_schema) {
  const Json* properties = member(input_schema, "properties");
  const Json* required = member(input_schema, "required");
  if (properties == nullptr || !properties->is_object() || properties->as_object().size() != 1) return std::nullopt;
  if (required == nullptr || !required->is_array() || required->as_array().size() != 1) return std::nullopt;
  const auto& only = properties->as_object().members().front();
  const Json& name = required->as_array().front();
  if (!name.is_string() || name.as_string() != only.key || !is_byte_buffer_schema(only.value)) return std::nullopt;
  return only.key;
}

std::optional<std::vector<std::string>> generated_field_names(const Json& input_schema, const Json& definitions) {
  const Json* properties = member(input_schema, "properties");
  if (properties == nullptr || !properties->is_object()) return std::nullopt;
  const auto& members = properties->as_object().members();
  if (members.empty() || members.size() > 3) return std::nullopt;
  const Json* required = member(input_schema, "required");
  if (required == nullptr || !required->is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& m : members) {
    const std::string& key = m.key;
    const Json& schema = m.value;
    bool is_required = false;
    for (const Json& r : required->as_array())
      if (r.is_string() && r.as_string() == key) is_required = true;
    if (!is_required) return std::nullopt;
    const Json* resolved = &schema;
    for (int step = 0; step < 16; ++step) {
      const Json* ref = member(*resolved, "$ref");
      constexpr std::string_view kPrefix = "#/definitions/";
      if (ref != nullptr && ref->is_string() && ref->as_string().starts_with(kPrefix)) {
        const Json* target = member(definitions, std::string_view(ref->as_string()).substr(kPrefix.size()));
        if (target != nullptr) {
          resolved = target;
          continue;
        }
      }
      const Json* all = member(*resolved, "allOf");
      if (all != nullptr && all->is_array() && all->as_array().size() == 1) {
        resolved = &all->as_array().front();
        continue;
      }
      break;
    }
    if (!is_scalar_or_bytes(*resolved)) return std::nullopt;
    names.push_back(key);
  }
  return names;
}

std::string generate_commands_ts(const RegistryState& registry) {
  std::set<std::string> type_names;
  std::set<std::string> runtime{"invokeGenerated"};
  bool positional = false, structured = false;
  for (const auto& [id, c] : registry.commands) {
    for (auto [name, schema] : {std::pair{&c->input_type, c->input_schema.get()}, std::pair{&c->output_type, c->output_schema.get()}}) {
      if (*name == "()") continue;
      if (is_host_internal_type_name(*name)) collect_ref_type_names(*schema, type_names);
      else type_names.insert(*name);
    }
    if (auto helper = field_helper(*c)) runtime.insert(*helper);
    (c->function_args ? positional : structured) = true;
  }
  std::string out;
  if (!type_names.empty())
    out += fmt::format("import type {{ {} }} from './types.js';\n", fmt::join(type_names, ", "));
  out += fmt::format("import {{ {} }} from '@plexa-bridge/types';\n", fmt::join(runtime, ", "));
  out += "import type { InvokeOptions as CoreInvokeOptions } from '@plexa-bridge/types';\n\n";
  out += options_comment();
  out += "export type InvokeOptions = CoreInvokeOptions;\n\n";
  if (positional && structured) out += convention_comment();
  for (const auto& [id, c] : registry.commands) out += command_block(id, *c);
  return out;
}

std::string hash_ts(std::string_view contract_hash, std::uint32_t schema_version) {
  return fmt::format("export const GENERATED_CONTRACT_HASH = '{}';\nexport const SCHEMA_VERSION = {};\n", contract_hash,
                     schema_version);
}

std::string generate_events_ts(const std::map<std::string, Json, std::less<>>& events) {
  std::string out = "import { listenBridgeEvent } from '@plexa-bridge/types';\n\n";
  std::set<std::string> emitted;
  for (const auto& [name, entry] : events) {
    set_codegen_command_context(name);
    const Json* payload = entry.find("payload");
    const Json* definitions = entry.find("definitions");
    if (definitions != nullptr && definitions->is_object())
      for (const auto& m : definitions->as_object().members())
        if (emitted.insert(m.key).second) out += "export type " + m.key + " = " + ts_type_from_schema(m.value) + ";\n\n";
    std::string type = "unknown";
    if (payload != nullptr) {
      const Json* title = member(*payload, "title");
      if (title != nullptr && title->is_string() && !is_host_internal_type_name(title->as_string())) {
        type = title->as_string();
        if (emitted.insert(type).second) out += "export type " + type + " = " + ts_type_from_schema(*payload) + ";\n\n";
      } else {
        type = ts_type_from_schema(*payload);
      }
    }
    std::string fn = command_function_name(name);
    fn[0] = static_cast<char>(fn[0] >= 'a' && fn[0] <= 'z' ? fn[0] - 'a' + 'A' : fn[0]);
    out += fmt::format(
        "export function on{}(handler: (payload: {}) => void): Promise<() => void> {{\n"
        "  return listenBridgeEvent('{}', (payload: unknown) => handler(payload as {}));\n}}\n\n",
        fn, type, name, type);
  }
  return out;
}

GeneratedPackage generate_typescript(const Package& package) {
  clear_codegen_warnings();
  GeneratedPackage g;
  package.with_registry([&](const RegistryState& registry) {
    g.schema_json = package.contract_schema_json();
    g.contract_hash = contract_hash(g.schema_json);
    g.types_ts = generate_types_ts(registry);
    g.commands_ts = generate_commands_ts(registry);
    for (const auto& w : take_codegen_warnings()) g.warnings.push_back(warning_line(w));
    g.hash_ts = hash_ts(g.contract_hash, registry.schema_version);
  });
  return g;
}

}  // namespace plexa_bridge::codegen
