#include "platform/desktop_settings.hpp"

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"
#include "velmora/log.hpp"

namespace velmora::platform {

namespace {

constexpr const char* kLogTarget = "velmora::platform::defaults";

std::atomic<const DomainFileFormat*> g_format{nullptr};

// The bundle identifier in an application's Info.plist, if it has one.
std::optional<std::string> bundleIdentifier(const std::filesystem::path& infoPlist) {
  const DomainFileFormat* format = g_format.load(std::memory_order_acquire);
  if (!format) return std::nullopt;
  auto domain = format->read(infoPlist);
  if (!domain || !*domain) return std::nullopt;
  auto it = (*domain)->find("CFBundleIdentifier");
  if (it == (*domain)->end()) return std::nullopt;
  if (auto* text = std::get_if<std::string>(&it->second)) return *text;
  return std::nullopt;
}

// Whether the folder is the Contents folder of an X.app bundle.
bool isBundleContents(const std::filesystem::path& folder) {
  return folder.filename() == "Contents" && folder.parent_path().extension() == ".app";
}

}  // namespace

DesktopSettings& DesktopSettings::shared() {
  // Left alive at exit: threads of the desktop may still read it.
  static DesktopSettings* settings = new DesktopSettings;
  return *settings;
}

void DesktopSettings::useDomainFileFormat(const DomainFileFormat* format) {
  g_format.store(format, std::memory_order_release);
}

std::filesystem::path DesktopSettings::processPreferencesFile() {
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // A program of its own bundle (X.app/Contents/MacOS/program) is known by
  // the bundle's identifier; a helper inside the suite's bundle by its name.
  std::optional<std::string> domain;
  const std::filesystem::path contents = exe.parent_path().parent_path();
  if (exe.parent_path().filename() == "MacOS" && isBundleContents(contents))
    domain = bundleIdentifier(contents / "Info.plist");
  if (!domain) {
    bool inBundle = false;
    for (auto p = exe.parent_path(); !inBundle && p.has_relative_path(); p = p.parent_path())
      inBundle = isBundleContents(p);
    if (!inBundle) return {};
    domain = exe.filename().string();
  }
  // The identifier comes from a file: it names one file in the folder, no more.
  if (domain->empty() || domain->find('/') != std::string::npos || *domain == "." || *domain == "..") return {};
  return std::filesystem::path(home) / "Library" / "Preferences" / (*domain + ".plist");
}

void DesktopSettings::load(const Scenario& sc) {
  std::lock_guard lock(m_);
  dark_ = sc.appearance == "dark";
  reduceMotion_ = sc.reduceMotion;
  glass_ = sc.glassEffect;
  doubleClickInterval_ = sc.doubleClickInterval;
  doubleClickDistance_ = sc.doubleClickDistance;
  defaults_ = {sc.defaults.begin(), sc.defaults.end()};
  paths_ = {sc.applicationPaths.begin(), sc.applicationPaths.end()};
  domainRead_ = domainFile_.empty();
}

void DesktopSettings::usePreferences(std::filesystem::path file) {
  std::lock_guard lock(m_);
  domainFile_ = std::move(file);
  domainRead_ = domainFile_.empty();
  domainWritable_ = true;
}

void DesktopSettings::readDomainLocked() const {
  if (domainRead_) return;
  const DomainFileFormat* format = g_format.load(std::memory_order_acquire);
  if (!format) return;
  domainRead_ = true;
  auto stored = format->read(domainFile_);
  if (stored) {
    if (*stored) defaults_ = std::move(**stored);
    return;
  }
  // What cannot be read is kept for the user before anything replaces it.
  defaults_.clear();
  log::warn(kLogTarget, stored.error() + "; the domain starts empty");
  if (auto kept = atomic_file::keep_damaged(domainFile_); !kept) {
    log::warn(kLogTarget, "cannot keep " + domainFile_.string() + ": " + kept.error() + "; changes stay in memory");
    domainWritable_ = false;
  }
}

void DesktopSettings::writeDomainLocked() {
  const DomainFileFormat* format = g_format.load(std::memory_order_acquire);
  if (domainFile_.empty() || !domainWritable_ || !format) return;
  if (auto s = format->write(domainFile_, defaults_); !s)
    log::warn(kLogTarget, "cannot write " + domainFile_.string() + ": " + s.error());
}

bool DesktopSettings::dark() const {
  std::lock_guard lock(m_);
  return dark_;
}

void DesktopSettings::setDark(bool dark) {
  {
    std::lock_guard lock(m_);
    if (dark_ == dark) return;
    dark_ = dark;
  }
  tell(SettingChange::appearance, {});
}

bool DesktopSettings::reduceMotion() const {
  std::lock_guard lock(m_);
  return reduceMotion_;
}

void DesktopSettings::setReduceMotion(bool on) {
  {
    std::lock_guard lock(m_);
    if (reduceMotion_ == on) return;
    reduceMotion_ = on;
  }
  tell(SettingChange::reduceMotion, {});
}

std::optional<DefaultValue> DesktopSettings::defaultValue(std::string_view key) const {
  std::lock_guard lock(m_);
  readDomainLocked();
  if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
  return std::nullopt;
}

void DesktopSettings::setDefault(std::string key, std::optional<DefaultValue> value) {
  {
    std::lock_guard lock(m_);
    readDomainLocked();
    auto it = defaults_.find(key);
    if (!value) {
      if (it == defaults_.end()) return;
      defaults_.erase(it);
    } else {
      if (it != defaults_.end() && it->second == *value) return;
      defaults_[key] = std::move(*value);
    }
    writeDomainLocked();
  }
  tell(SettingChange::defaultValue, key);
}

double DesktopSettings::doubleClickInterval() const {
  std::lock_guard lock(m_);
  return doubleClickInterval_;
}

double DesktopSettings::doubleClickDistance() const {
  std::lock_guard lock(m_);
  return doubleClickDistance_;
}

bool DesktopSettings::glassEffect() const {
  std::lock_guard lock(m_);
  return glass_;
}

void DesktopSettings::setGlassEffect(bool present) {
  std::lock_guard lock(m_);
  glass_ = present;
}

std::optional<std::string> DesktopSettings::applicationPath(std::string_view name) const {
  std::lock_guard lock(m_);
  if (auto it = paths_.find(name); it != paths_.end()) return it->second;
  return std::nullopt;
}

uint64_t DesktopSettings::observe(Observer observer) {
  std::lock_guard lock(m_);
  uint64_t token = next_++;
  observers_[token] = std::make_shared<Observer>(std::move(observer));
  return token;
}

void DesktopSettings::removeObserver(uint64_t token) {
  std::lock_guard lock(m_);
  observers_.erase(token);
}

void DesktopSettings::tell(SettingChange change, const std::string& key) {
  std::vector<std::shared_ptr<Observer>> list;
  {
    std::lock_guard lock(m_);
    for (auto& [token, fn] : observers_) list.push_back(fn);
  }
  for (auto& fn : list) (*fn)(change, key);
}

Result<DefaultValue> defaultFromJson(const json::Value& v, const std::string& where) {
  if (v.is_bool()) return DefaultValue(v.as_bool());
  if (v.is_integer()) {
    int64_t i = 0;
    if (!v.get_i64(&i)) return fail(where + ": expected an integer within 64 bits");
    return DefaultValue(i);
  }
  if (v.is_number()) return DefaultValue(v.as_double());
  if (v.is_string()) return DefaultValue(v.as_string());
  return fail(where + ": expected a boolean, a number or a text");
}

Status readDesktopSettings(const std::function<const json::Value*(std::string_view)>& take, Scenario& sc) {
  if (const json::Value* v = take("appearance")) {
    if (!v->is_string() || (v->as_string() != "light" && v->as_string() != "dark"))
      return fail("appearance: expected one of \"light\", \"dark\"");
    sc.appearance = v->as_string();
  }
  if (const json::Value* v = take("reduceMotion")) {
    if (!v->is_bool()) return fail("reduceMotion: expected a boolean");
    sc.reduceMotion = v->as_bool();
  }
  if (const json::Value* v = take("glassEffect")) {
    if (!v->is_bool()) return fail("glassEffect: expected a boolean");
    sc.glassEffect = v->as_bool();
  }
  if (const json::Value* v = take("doubleClickInterval")) {
    if (!v->is_number() || !(v->as_double() > 0) || v->as_double() > 5)
      return fail("doubleClickInterval: expected a number of seconds above 0 and at most 5");
    sc.doubleClickInterval = v->as_double();
  }
  if (const json::Value* v = take("doubleClickDistance")) {
    if (!v->is_number() || !(v->as_double() >= 0) || v->as_double() > 100)
      return fail("doubleClickDistance: expected a number of points from 0 to 100");
    sc.doubleClickDistance = v->as_double();
  }
  if (const json::Value* v = take("defaults")) {
    if (!v->is_object()) return fail("defaults: expected an object");
    for (const auto& m : v->as_object()) {
      auto value = defaultFromJson(m.value, "defaults." + m.key);
      if (!value) return std::unexpected(value.error());
      sc.defaults[m.key] = std::move(*value);
    }
  }
  if (const json::Value* v = take("applicationPaths")) {
    if (!v->is_object()) return fail("applicationPaths: expected an object");
    for (const auto& m : v->as_object()) {
      if (!m.value.is_string() || m.value.as_string().empty() || m.value.as_string()[0] != '/')
        return fail("applicationPaths." + m.key + ": expected an absolute path");
      sc.applicationPaths[m.key] = m.value.as_string();
    }
  }
  return {};
}

}  // namespace velmora::platform
