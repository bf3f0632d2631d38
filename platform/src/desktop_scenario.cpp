// Reading the simulated desktop's scenario file.
#include "platform/desktop_scenario.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "platform/audio.hpp"
#include "platform/audio_tap.hpp"
#include "platform/input/keyboard_scenario.hpp"
#include "platform/notification_permission.hpp"
#include "platform/now_playing.hpp"
#include "platform/input/trackpad.hpp"
#include "platform/desktop_settings.hpp"
#include "velmora/json.hpp"

namespace velmora::platform {

namespace {

constexpr size_t kMaxScenarioBytes = 16 * 1024 * 1024;

std::string scenarioPath(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

// The members of one JSON object, read by name with their types checked;
// the first problem is kept, named by its field.
class Fields {
 public:
  Fields(const json::Value& v, std::string where) : where_(std::move(where)) {
    if (!v.is_object())
      fail(where_, "expected an object");
    else
      obj_ = &v.as_object();
  }
  const json::Value* take(std::string_view key) {
    known_.insert(std::string(key));
    return obj_ ? obj_->find(key) : nullptr;
  }
  template <class T>
  void integer(std::string_view key, T& out) {
    const json::Value* v = take(key);
    if (!v) return;
    int64_t i = 0;
    if (!v->is_integer() || !v->get_i64(&i) || i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()) ||
        (i < 0 && !std::numeric_limits<T>::is_signed))
      return fail(scenarioPath(where_, key), "expected an integer in range");
    out = static_cast<T>(i);
  }
  void number(std::string_view key, double& out) {
    const json::Value* v = take(key);
    if (!v) return;
    if (!v->is_number()) return fail(scenarioPath(where_, key), "expected a number");
    out = v->as_double();
  }
  void number(std::string_view key, float& out) {
    double d = out;
    number(key, d);
    out = static_cast<float>(d);
  }
  void boolean(std::string_view key, bool& out) {
    const json::Value* v = take(key);
    if (!v) return;
    if (!v->is_bool()) return fail(scenarioPath(where_, key), "expected true or false");
    out = v->as_bool();
  }
  void text(std::string_view key, std::string& out) {
    const json::Value* v = take(key);
    if (!v) return;
    if (!v->is_string()) return fail(scenarioPath(where_, key), "expected a string");
    out = v->as_string();
  }
  void text(std::string_view key, std::optional<std::string>& out) {
    const json::Value* v = take(key);
    if (!v || v->is_null()) return;
    if (!v->is_string()) return fail(scenarioPath(where_, key), "expected a string or null");
    out = v->as_string();
  }
  std::vector<double> numbers(std::string_view key, size_t n, const char* shape) {
    const json::Value* v = take(key);
    if (!v) return {};
    std::vector<double> out;
    if (v->is_array() && v->as_array().size() == n)
      for (const auto& item : v->as_array())
        if (item.is_number()) out.push_back(item.as_double());
    if (out.size() != n) fail(scenarioPath(where_, key), shape);
    return out.size() == n ? out : std::vector<double>{};
  }
  void rect(std::string_view key, Rect& out) {
    auto n = numbers(key, 4, "expected an array of 4 numbers [x, y, width, height]");
    if (n.empty()) return;
    if (n[2] < 0 || n[3] < 0) return fail(scenarioPath(where_, key), "width and height must not be negative");
    out = {n[0], n[1], n[2], n[3]};
  }
  void size(std::string_view key, Size& out) {
    auto n = numbers(key, 2, "expected an array of 2 numbers [width, height]");
    if (!n.empty()) out = {n[0], n[1]};
  }
  template <class T>
  void choice(std::string_view key, T& out, std::initializer_list<std::pair<const char*, T>> names) {
    const json::Value* v = take(key);
    if (!v) return;
    if (v->is_string())
      for (auto& [name, value] : names)
        if (v->as_string() == name) return void(out = value);
    std::string list;
    for (auto& [name, value] : names) list += (list.empty() ? "\"" : ", \"") + std::string(name) + "\"";
    fail(scenarioPath(where_, key), "expected one of " + list);
  }
  // Whether the member is there (an empty list is there).
  template <class T, class F>
  bool list(std::string_view key, std::vector<T>& out, F read) {
    const json::Value* v = take(key);
    if (!v) return false;
    if (!v->is_array()) return fail(scenarioPath(where_, key), "expected an array"), true;
    for (size_t i = 0; i < v->as_array().size() && error_.empty(); ++i) {
      auto r = read(v->as_array()[i], fmt::format("{}[{}]", scenarioPath(where_, key), i));
      if (!r) return fail_text(r.error()), true;
      out.push_back(std::move(*r));
    }
    return true;
  }
  Status finish() {
    if (error_.empty() && obj_)
      for (const auto& m : *obj_)
        if (!known_.count(m.key)) {
          fail(scenarioPath(where_, m.key), "unknown field");
          break;
        }
    if (!error_.empty()) return fail_result();
    return {};
  }
  void fail(const std::string& field, const std::string& what) { fail_text(field + ": " + what); }
  void fail_text(std::string text) {
    if (error_.empty()) error_ = std::move(text);
  }
  const std::string& where() const { return where_; }

 private:
  std::unexpected<std::string> fail_result() const { return std::unexpected(error_); }
  const json::Object* obj_ = nullptr;
  std::string where_;
  std::set<std::string, std::less<>> known_;
  std::string error_;
};

template <class T>
Result<T> finishFields(Fields& f, T value) {
  if (auto s = f.finish(); !s) return std::unexpected(s.error());
  return value;
}

Result<SpaceSpec> readSpace(const json::Value& v, const std::string& where) {
  SpaceSpec s;
  Fields f(v, where);
  f.integer("id", s.id);
  f.choice("type", s.type, {{"user", spacetype::user}, {"fullscreen", spacetype::fullscreen}});
  return finishFields(f, s);
}

}  // namespace

Result<DisplaySpec> readDisplaySpec(const json::Value& v, const std::string& where) {
  DisplaySpec d;
  Fields f(v, where);
  f.integer("id", d.id);
  f.text("uuid", d.uuid);
  f.rect("bounds", d.bounds);
  f.boolean("main", d.main);
  f.text("name", d.name);
  f.boolean("builtin", d.builtin);
  f.number("notchHeight", d.notchHeight);
  f.number("notchWidth", d.notchWidth);
  f.number("scale", d.scale);
  if (!(d.scale > 0 && d.scale <= 16))
    f.fail(scenarioPath(f.where(), "scale"), "expected a number above 0 and at most 16");
  if (!(d.notchWidth >= 0)) f.fail(scenarioPath(f.where(), "notchWidth"), "must not be negative");
  f.number("menuBarHeight", d.menuBarHeight);
  f.list("spaces", d.spaces, readSpace);
  f.integer("currentSpace", d.currentSpace);
  return finishFields(f, d);
}

// Legacy process information of an application (the window manager's
// application actors read it).
static void readAppProcessFields(Fields& f, AppSpec& a) {
  f.text("processType", a.processType);
  if (a.processType.size() != 4) f.fail(scenarioPath(f.where(), "processType"), "expected a four-character code");
  f.text("bundleUrl", a.bundleUrl);
  f.text("executablePath", a.executablePath);
}

Result<AppSpec> readAppSpec(const json::Value& v, const std::string& where) {
  AppSpec a;
  Fields f(v, where);
  f.integer("pid", a.pid);
  f.text("bundleId", a.bundleId);
  f.text("name", a.name);
  f.choice("activationPolicy", a.activationPolicy,
           {{"regular", policy::regular}, {"accessory", policy::accessory}, {"prohibited", policy::prohibited}});
  f.boolean("finishedLaunching", a.finishedLaunching);
  f.boolean("hidden", a.hidden);
  f.boolean("playsAudio", a.playsAudio);
  f.boolean("enhancedUserInterface", a.enhancedUserInterface);
  f.boolean("enhancedUserInterfaceSupported", a.enhancedUserInterfaceSupported);
  readAppProcessFields(f, a);
  return finishFields(f, a);
}

Result<WindowSpec> readWindowSpec(const json::Value& v, const std::string& where) {
  WindowSpec w;
  Fields f(v, where);
  f.integer("id", w.id);
  f.integer("pid", w.pid);
  f.rect("frame", w.frame);
  f.integer("level", w.level);
  f.integer("subLevel", w.subLevel);
  f.number("alpha", w.alpha);
  f.text("title", w.title);
  f.text("role", w.role);
  f.text("subrole", w.subrole);
  f.list("spaces", w.spaces, [](const json::Value& item, const std::string& at) -> Result<uint64_t> {
    uint64_t id = 0;
    if (!item.is_integer() || !item.get_u64(&id) || id == 0) return std::unexpected(at + ": expected a space id above 0");
    return id;
  });
  f.integer("parentId", w.parentId);
  f.integer("tags", w.tags);
  f.size("minSize", w.minSize);
  f.size("maxSize", w.maxSize);
  f.size("packageMinSize", w.packageMinSize);
  f.size("packageMaxSize", w.packageMaxSize);
  f.boolean("minimized", w.minimized);
  f.boolean("orderedIn", w.orderedIn);
  f.boolean("accessible", w.accessible);
  f.boolean("settable", w.settable);
  f.boolean("ignoresMouseEvents", w.ignoresMouseEvents);
  return finishFields(f, w);
}

Result<Scenario> parseScenario(std::string_view text) {
  auto doc = json::parse(text, {.duplicates = json::DuplicateKeys::kRefuse});
  if (!doc) return std::unexpected(doc.error().text());
  Scenario sc;
  Fields f(*doc, "");
  // "displays": [] is a desktop without a screen; without the member the
  // built-in display stands in.
  sc.defaultDisplay = !f.list("displays", sc.displays, readDisplaySpec);
  f.list("apps", sc.apps, readAppSpec);
  f.list("windows", sc.windows, readWindowSpec);
  if (const json::Value* dock = f.take("dock")) {
    Fields d(*dock, "dock");
    d.choice("orientation", sc.dock.orientation,
             {{"bottom", dock::bottom}, {"left", dock::left}, {"right", dock::right}, {"top", dock::top}});
    d.boolean("autoHide", sc.dock.autoHide);
    d.number("size", sc.dock.size);
    d.text("display", sc.dock.display);
    d.integer("pid", sc.dock.pid);
    if (auto s = d.finish(); !s) f.fail_text(s.error());
  }
  f.boolean("menuBarAutoHide", sc.menuBarAutoHide);
  if (const json::Value* perms = f.take("permissions")) {
    Fields p(*perms, "permissions");
    p.boolean("accessibility", sc.accessibilityTrusted);
    p.boolean("inputMonitoring", sc.inputMonitoring);
    // Notifications: checked here, kept by the notification permission store
    // (platform/notification_permission.hpp).
    if (const json::Value* n = p.take("notifications");
        n && !(n->is_string() && notificationPermissionFromText(n->as_string())))
      p.fail("permissions.notifications", "expected one of \"granted\", \"denied\", \"undetermined\"");
    if (auto s = p.finish(); !s) f.fail_text(s.error());
  }
  f.boolean("lowPowerMode", sc.lowPower);
  if (const json::Value* battery = f.take("battery")) {
    Fields b(*battery, "battery");
    b.boolean("present", sc.battery.present);
    b.boolean("onBattery", sc.battery.onBattery);
    b.integer("percent", sc.battery.percent);
    b.boolean("charging", sc.battery.charging);
    if (sc.battery.percent < 0 || sc.battery.percent > 100) b.fail("battery.percent", "expected 0 to 100");
    if (auto s = b.finish(); !s) f.fail_text(s.error());
  }
  f.integer("frontPid", sc.frontPid);
  // Audio output devices and now playing: checked here, kept by their models
  // (platform/audio.hpp, platform/now_playing.hpp).
  if (const json::Value* a = f.take("audio"))
    if (auto r = readAudioSpec(*a, "audio"); !r) f.fail_text(r.error());
  if (const json::Value* n = f.take("nowPlaying"))
    if (auto r = readNowPlayingSpec(*n, "nowPlaying"); !r) f.fail_text(r.error());
  // The system output's signal for the audio tap: checked here, kept by the
  // tap source (platform/audio_tap.hpp).
  if (const json::Value* s = f.take("audioSignal"))
    if (auto r = readAudioSignalSpec(*s, "audioSignal"); !r) f.fail_text(r.error());
  // Physical keyboards and input sources (platform/src/input/keyboard_scenario.cpp).
  if (auto k = readKeyboardScenario(f.take("keyboards"), f.take("inputSources"), f.take("currentInputSource")))
    sc.keyboards = std::move(*k);
  else
    f.fail_text(k.error());
  // Simulated trackpads: checked here, kept by the trackpads (input/trackpad.hpp).
  if (const json::Value* t = f.take("trackpads"))
    if (auto r = input::readTrackpads(*t, "trackpads"); !r) f.fail_text(r.error());
  // "Displays have separate Spaces": checked here, kept by the window
  // management store (platform/window_management.hpp).
  bool separateSpaces = true;
  f.boolean("separateSpaces", separateSpaces);
  // Overlay windows and space switching: the system's major version.
  f.integer("osVersion", sc.osVersion);
  if (sc.osVersion < 10 || sc.osVersion > 99) f.fail("osVersion", "expected a major version from 10 to 99");
  // Desktop settings (appearance, reduceMotion, defaults, glassEffect, applicationPaths).
  if (auto s = readDesktopSettings([&](std::string_view key) { return f.take(key); }, sc); !s) f.fail_text(s.error());
  if (auto s = f.finish(); !s) return std::unexpected(s.error());
  // References between records, checked so that nothing is silently dropped.
  std::set<int> pids;
  for (const auto& a : sc.apps) {
    if (a.pid && !pids.insert(a.pid).second)
      return std::unexpected(fmt::format("apps: pid {} is listed twice", a.pid));
  }
  for (size_t i = 0; i < sc.windows.size(); ++i)
    if (!pids.count(sc.windows[i].pid))
      return std::unexpected(fmt::format("windows[{}].pid: no application in apps has pid {}", i, sc.windows[i].pid));
  return sc;
}

Result<std::string> readScenarioText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("{}: cannot be read", path));
  std::string text;
  text.resize(kMaxScenarioBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxScenarioBytes) return std::unexpected(fmt::format("{}: larger than 16 MiB", path));
  return text;
}

Result<Scenario> loadScenarioFile(const std::string& path) {
  auto text = readScenarioText(path);
  if (!text) return std::unexpected(text.error());
  auto sc = parseScenario(*text);
  if (!sc) return std::unexpected(fmt::format("{}: {}", path, sc.error()));
  return sc;
}

namespace {

// The last file read from the environment: the desktop, the input models,
// the audio models and the trackpads all start from it, and they see one
// reading of it.
struct EnvironmentScenario {
  std::mutex m;
  std::string path;
  std::optional<Result<std::string>> text;
  std::optional<Result<Scenario>> scenario;
};

EnvironmentScenario& environmentScenario() {
  static auto* cache = new EnvironmentScenario;  // left alive at exit, as the models that read it
  return *cache;
}

}  // namespace

std::optional<Result<std::string>> scenarioTextFromEnvironment() {
  const char* path = std::getenv(kScenarioEnv);
  if (!path || !*path) return std::nullopt;
  EnvironmentScenario& c = environmentScenario();
  std::lock_guard lock(c.m);
  if (!c.text || c.path != path) {
    c.path = path;
    c.text = readScenarioText(path);
    c.scenario.reset();
  }
  return c.text;
}

Result<Scenario> scenarioFromEnvironment() {
  auto text = scenarioTextFromEnvironment();
  if (!text) return Scenario{};
  EnvironmentScenario& c = environmentScenario();
  std::lock_guard lock(c.m);
  if (!c.scenario || c.path != std::getenv(kScenarioEnv)) {
    if (!*text) {
      c.scenario = std::unexpected(text->error());
    } else if (auto sc = parseScenario(**text)) {
      c.scenario = std::move(*sc);
    } else {
      c.scenario = std::unexpected(fmt::format("{}: {}", c.path, sc.error()));
    }
  }
  return *c.scenario;
}

}  // namespace velmora::platform
