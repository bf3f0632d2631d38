#include "wallpaper_config.hpp"

#include <optional>

#include "active_selection.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"
#include "velmora/os_error.hpp"

namespace velmora_ui::wallpaper_config {

namespace fs = std::filesystem;
namespace json = velmora::json;

namespace {

// The keys of active.json in the order they are written.
constexpr std::string_view kKeyOrder[] = {"spec",         "active",  "paused",       "gravity",  "interactive",
                                          "displayMode",  "displays", "volume",      "muted",    "playbackRate",
                                          "fpsLimit",     "audioVisualizer", "properties", "rules"};

const json::Value* get(const json::Object& o, std::string_view key) { return o.find(key); }

// The stored document, or nothing when it is missing, malformed or of another version.
std::optional<json::Object> read_active_doc_at(const fs::path& root) {
  auto text = velmora::atomic_file::read_text(root / kActiveFileName);
  if (!text) return std::nullopt;
  auto v = json::parse(*text, {.duplicates = json::DuplicateKeys::kRefuse});
  if (!v || !v->is_object()) return std::nullopt;
  json::Object doc = std::move(v->as_object());
  const json::Value* spec = get(doc, "spec");
  const json::Value* active = get(doc, "active");
  if (!spec || !spec->is_number() || spec->as_double() != 0.2) return std::nullopt;
  if (!active || !active->is_string()) return std::nullopt;
  for (std::string_view key : {"paused", "interactive"}) {
    const json::Value* b = get(doc, key);
    if (b && !b->is_bool()) return std::nullopt;
  }
  if (const json::Value* g = get(doc, "gravity")) {
    if (g->is_null()) doc.erase("gravity");
    else if (!g->is_string()) return std::nullopt;
  }
  return doc;
}

json::Object default_doc(const std::string& active) {
  return json::Object{{"spec", 0.2}, {"active", active}, {"paused", false}, {"interactive", false}};
}

bool flag(const json::Object& doc, std::string_view key) {
  const json::Value* v = get(doc, key);
  return v && v->is_bool() && v->as_bool();
}

const std::string* text(const json::Object& doc, std::string_view key) {
  const json::Value* v = get(doc, key);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

velmora::Status write_active_doc_at(const fs::path& root, const json::Object& doc) {
  std::error_code ec;
  fs::create_directories(root / "library", ec);
  if (ec) return velmora::fail(velmora::os_error_text(ec));
  json::Object ordered;
  for (std::string_view key : kKeyOrder)
    if (const json::Value* v = get(doc, key)) ordered.push_back(std::string(key), *v);
  ordered.set("spec", 0.2);
  for (std::string_view key : {"paused", "interactive"})
    if (!ordered.contains(key)) ordered.set(std::string(key), false);
  // set() appends keys that were missing; put them back in their place.
  json::Object out;
  for (std::string_view key : kKeyOrder)
    if (const json::Value* v = get(ordered, key)) out.push_back(std::string(key), *v);
  std::string bytes = json::write(json::Value(std::move(out)));
  bytes.push_back('\n');
  return velmora::atomic_file::write_bytes(root / kActiveFileName, bytes);
}

bool valid_gravity(std::string_view g) { return g == "cover" || g == "contain" || g == "stretch"; }

}  // namespace

velmora::PoisonedMutex<int>& active_config_lock() {
  static velmora::PoisonedMutex<int> ACTIVE_CONFIG_LOCK;
  return ACTIVE_CONFIG_LOCK;
}

velmora::Status write_active_selection(const fs::path& root, const std::string& package_path) {
  auto guard = active_config_lock().lock();
  if (guard.poisoned()) return velmora::fail(kLockBrokenText);
  auto doc = read_active_doc_at(root);
  if (!doc) {
    doc = default_doc(package_path);
  } else {
    const std::string* active = text(*doc, "active");
    bool same = active && *active == package_path;
    if (same && !flag(*doc, "paused") && !get(*doc, "gravity") && !flag(*doc, "interactive")) return {};
    if (!same) {
      doc->erase("gravity");
      doc->erase("properties");  // the new package starts from its own values
    }
    doc->set("active", package_path);
    doc->set("paused", false);
    doc->set("interactive", false);
  }
  if (auto st = write_active_doc_at(root, *doc); !st) return st;
  sync_lock_screen_for_selection(root, package_path);
  return {};
}

velmora::Status write_active_paused_preserving(const fs::path& root, bool paused) {
  auto guard = active_config_lock().lock();
  if (guard.poisoned()) return velmora::fail(kLockBrokenText);
  auto doc = read_active_doc_at(root);
  if (!doc) return velmora::fail(kNoSelectionText);
  if (flag(*doc, "paused") == paused) return {};
  doc->set("paused", paused);
  return write_active_doc_at(root, *doc);
}

velmora::Status write_active_gravity_preserving(const fs::path& root, const std::string& package_path,
                                               std::string_view gravity) {
  if (!valid_gravity(gravity)) return velmora::fail(kBadGravityText);
  auto guard = active_config_lock().lock();
  if (guard.poisoned()) return velmora::fail(kLockBrokenText);
  auto doc = read_active_doc_at(root);
  if (!doc) {
    doc = default_doc(package_path);
  } else {
    const std::string* active = text(*doc, "active");
    const std::string* current = text(*doc, "gravity");
    bool same = active && *active == package_path;
    if (same && current && *current == gravity && !flag(*doc, "paused")) return {};
    if (!same) {
      doc->set("active", package_path);
      doc->set("paused", false);
      doc->set("interactive", false);
      doc->erase("properties");
    }
  }
  doc->set("gravity", std::string(gravity));
  return write_active_doc_at(root, *doc);
}

velmora::Status write_active_interaction_preserving(const fs::path& root, const std::string& package_path,
                                                    bool enabled) {
  auto guard = active_config_lock().lock();
  if (guard.poisoned()) return velmora::fail(kLockBrokenText);
  auto doc = read_active_doc_at(root);
  if (!doc) return velmora::fail(kSelectFirstText);
  const std::string* active = text(*doc, "active");
  bool shown = active && *active == package_path;
  const std::string* mode = text(*doc, "displayMode");
  const json::Value* displays = get(*doc, "displays");
  if (!shown && mode && *mode == "perDisplay" && displays && displays->is_object()) {
    for (const auto& m : displays->as_object()) {
      const json::Value* slot_active = m.value.find("active");
      if (slot_active && slot_active->is_string() && slot_active->as_string() == package_path) shown = true;
    }
  }
  if (!shown) return velmora::fail(kSelectFirstText);
  if (flag(*doc, "interactive") == enabled) return {};
  doc->set("interactive", enabled);
  return write_active_doc_at(root, *doc);
}

}  // namespace velmora_ui::wallpaper_config
