#include "settings/bar_appearance.hpp"

#include "platform/ui/application.hpp"
#include "settings/support_file.hpp"
#include "velmora/file_watch.hpp"
#include "velmora/json.hpp"

namespace velmora::bar {

std::string_view modeText(BarAppearanceMode m) {
  switch (m) {
    case BarAppearanceMode::light: return "light";
    case BarAppearanceMode::dark: return "dark";
    case BarAppearanceMode::system: break;
  }
  return "system";
}

std::optional<BarAppearanceMode> modeFromText(std::string_view text) {
  for (auto m : {BarAppearanceMode::system, BarAppearanceMode::light, BarAppearanceMode::dark})
    if (modeText(m) == text) return m;
  return std::nullopt;
}

std::optional<ui::Appearance> appearanceOf(BarAppearanceMode m) {
  switch (m) {
    case BarAppearanceMode::light: return ui::Appearance::named(ui::Appearance::aqua);
    case BarAppearanceMode::dark: return ui::Appearance::named(ui::Appearance::darkAqua);
    case BarAppearanceMode::system: break;
  }
  return std::nullopt;
}

ui::Appearance resolvedAppearanceOf(BarAppearanceMode m) {
  if (auto a = appearanceOf(m)) return *a;
  auto match = ui::Application::shared().effectiveAppearance().bestMatch(
      {ui::Appearance::aqua, ui::Appearance::darkAqua});
  if (match)
    if (auto a = ui::Appearance::named(*match)) return *a;
  return ui::Appearance::light();
}

BarAppearanceStore BarAppearanceStore::standard() { return {supportRoot()}; }

std::optional<BarAppearanceMode> BarAppearanceStore::decode(std::string_view text) {
  auto parsed = json::parse(text, {.duplicates = json::DuplicateKeys::kLastWins});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* mode = parsed->find("mode");
  if (!mode || !mode->is_string()) return std::nullopt;
  return modeFromText(mode->as_string());
}

std::optional<BarAppearanceMode> BarAppearanceStore::read() const {
  auto text = readSupportFile(fileURL());
  if (!text) return std::nullopt;
  if (!*text) return BarAppearanceMode::system;
  return decode(**text);
}

BarAppearanceObserver::BarAppearanceObserver(BarAppearanceStore store) : store_(std::move(store)) {}

BarAppearanceObserver::~BarAppearanceObserver() { stop(); }

void BarAppearanceObserver::stop() {
  ++generation_;
  source_.reset();
}

void BarAppearanceObserver::start(std::function<void(BarAppearanceMode)> onChange) {
  stop();
  onChange_ = std::move(onChange);
  current_ = store_.read().value_or(BarAppearanceMode::system);
  if (onChange_) onChange_(current_);
  const int64_t token = generation_;
  source_ = watchSupportFolder(store_.root, kAppearanceFileName, [this, token] {
    if (generation_ == token) reload();
  });
  if (!source_) return;
  reload();
}

void BarAppearanceObserver::reload() {
  auto next = store_.read();
  if (!next || *next == current_) return;
  current_ = *next;
  if (onChange_) onChange_(current_);
}

}  // namespace velmora::bar
