#include "workspace/workspace_records.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace velmora::bar {

namespace workspace_records {

const json::Value* member(const json::Value& object, std::string_view key, std::string& error) {
  const json::Value* v = object.find(key);
  if (!v) error = fmt::format("missing key `{}`", key);
  return v;
}

// A whole number within [lo, hi]; a float counts when it has no fraction.
bool readInteger(const json::Value& v, int64_t lo, int64_t hi, int64_t* out) {
  int64_t n = 0;
  if (v.is_integer()) {
    if (!v.get_i64(&n)) return false;
  } else if (v.is_float()) {
    const double d = v.as_double();
    // 2^63 itself is out of range; every double below it converts exactly.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
      return false;
    n = static_cast<int64_t>(d);
  } else {
    return false;
  }
  if (n < lo || n > hi) return false;
  *out = n;
  return true;
}

Result<int64_t> integerAt(const json::Value& object, std::string_view key, int64_t lo, int64_t hi) {
  std::string error;
  const json::Value* v = member(object, key, error);
  if (!v) return fail(error);
  int64_t n = 0;
  if (!readInteger(*v, lo, hi, &n)) return fail(fmt::format("`{}` is not an integer of its range", key));
  return n;
}

Result<std::string> stringAt(const json::Value& object, std::string_view key) {
  std::string error;
  const json::Value* v = member(object, key, error);
  if (!v) return fail(error);
  if (!v->is_string()) return fail(fmt::format("`{}` is not a string", key));
  return v->as_string();
}

}  // namespace workspace_records

const std::vector<QuarnWorkspace>& QuarnWorkspace::empty() {
  static const std::vector<QuarnWorkspace> none;
  return none;
}

Result<QuarnWindow> decodeWindow(const json::Value& value) {
  namespace r = workspace_records;
  if (!value.is_object()) return fail("a window is not an object");
  auto app = r::stringAt(value, "app_name");
  if (!app) return fail(app.error());
  const json::Value* id = value.find("id");
  if (!id) return fail("missing key `id`");
  if (!id->is_object()) return fail("`id` is not an object");
  auto pid = r::integerAt(*id, "pid", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  if (!pid) return fail(pid.error());
  auto idx = r::integerAt(*id, "idx", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  if (!idx) return fail(idx.error());
  QuarnWindow window(std::move(*app), static_cast<int32_t>(*pid), *idx);
  // Optional and informative only: null or any other shape counts as absent.
  if (const json::Value* number = value.find("window_server_id")) {
    int64_t n = 0;
    if (r::readInteger(*number, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), &n))
      window.windowServerNumber = n;
  }
  return window;
}

Result<QuarnWorkspace> decodeWorkspace(const json::Value& value) {
  namespace r = workspace_records;
  if (!value.is_object()) return fail("a workspace is not an object");
  auto index = r::integerAt(value, "index", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  if (!index) return fail(index.error());
  auto name = r::stringAt(value, "name");
  if (!name) return fail(name.error());
  const json::Value* windows = value.find("windows");
  if (!windows) return fail("missing key `windows`");
  if (!windows->is_array()) return fail("`windows` is not an array");
  std::vector<QuarnWindow> list;
  list.reserve(windows->as_array().size());
  for (const auto& w : windows->as_array()) {
    auto window = decodeWindow(w);
    if (!window) return fail(window.error());
    list.push_back(std::move(*window));
  }
  const json::Value* active = value.find("is_active");
  if (!active) return fail("missing key `is_active`");
  if (!active->is_bool()) return fail("`is_active` is not a boolean");
  return QuarnWorkspace(*index, std::move(*name), active->as_bool(), std::move(list));
}

Result<QuarnWorkspaceList> workspaceListFrom(const json::Value& value) {
  if (!value.is_array()) return fail("the workspace list is not an array");
  QuarnWorkspaceList out;
  out.reserve(value.as_array().size());
  for (const auto& w : value.as_array()) {
    auto workspace = decodeWorkspace(w);
    if (!workspace) return fail(workspace.error());
    out.push_back(std::move(*workspace));
  }
  return out;
}

Result<QuarnWorkspaceList> decodeWorkspaceList(std::string_view jsonText) {
  json::ParseOptions options;
  options.duplicates = json::DuplicateKeys::kLastWins;
  auto parsed = json::parse(jsonText, options);
  if (!parsed) return fail(parsed.error().text());
  return workspaceListFrom(*parsed);
}

std::string workspaceSignature(const QuarnWorkspaceList& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    const QuarnWorkspace& w = list[i];
    if (i) out += '|';
    fmt::format_to(std::back_inserter(out), "{}:{}:{}:", w.index, w.name, w.isActive ? "1" : "0");
    for (size_t j = 0; j < w.windows.size(); ++j) {
      if (j) out += ',';
      fmt::format_to(std::back_inserter(out), "{}/{}/{}", w.windows[j].pid, w.windows[j].windowServerID,
                     w.windows[j].appName);
    }
  }
  return out;
}

}  // namespace velmora::bar
