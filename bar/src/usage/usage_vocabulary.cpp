// Readings, bands, provider lists and the usage tool's command line; the
// captions and the choice of the shown window.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "usage/codex_usage_display.hpp"
#include "usage/usage_text.hpp"

namespace velmora::bar {

namespace CodexUsageDisplay {

std::string Reading::selectionKey() const {
  if (id && !id->empty()) return *id;
  return fmt::format("{}:{}:{}", group.value_or(""), windowMinutes ? std::to_string(*windowMinutes) : "none",
                     title.value_or(""));
}

Band band(double percent) {
  if (percent >= 80) return Band::red;
  if (percent >= 50) return Band::yellow;
  return Band::green;
}

std::string label(std::string_view provider, double percent) {
  return fmt::format("{} {}%", provider, static_cast<int64_t>(std::floor(percent)));
}

std::vector<std::string> sourceArgs(std::string_view provider) {
  if (provider == "codex" || provider == "antigravity") return {"--source", "cli"};
  if (provider == "cursor") return {"--source", "web"};
  return {"--source", "api"};
}

std::vector<std::string> resolveProviders(const std::vector<std::string>& allowlist) {
  std::set<std::string> wanted;
  for (const std::string& entry : allowlist) wanted.insert(usage_text::lowerAscii(entry));
  std::vector<std::string> out;
  for (const std::string& p : kProviders)
    if (wanted.count(p)) out.push_back(p);
  return out;
}

std::vector<std::string> queryArguments(std::string_view codexbarPath, std::string_view provider,
                                        int64_t timeoutSeconds) {
  std::vector<std::string> args = {"-e",  "alarm shift @ARGV; exec @ARGV", std::to_string(timeoutSeconds),
                                   std::string(codexbarPath), "usage", "--provider", std::string(provider)};
  for (std::string& s : sourceArgs(provider)) args.push_back(std::move(s));
  args.push_back("--format");
  args.push_back("json");
  return args;
}

std::vector<ProviderUsage> aggregate(const std::vector<std::pair<std::string, ProbeOutcome>>& outcomes) {
  std::vector<ProviderUsage> out;
  for (const auto& [provider, outcome] : outcomes) {
    if (outcome.kind() != ProbeOutcome::Kind::valid) continue;
    std::vector<Reading> windows = outcome.windows();
    if (windows.empty()) windows.push_back(outcome.reading());
    out.push_back({provider, outcome.reading(), std::move(windows)});
  }
  return out;
}

// ---- Captions ----

std::optional<std::string> resetCaption(const std::optional<Instant>& resetsAt, Instant now) {
  if (!resetsAt) return std::nullopt;
  const double seconds = std::chrono::duration<double>(*resetsAt - now).count();
  if (seconds <= 0) return std::string("갱신");
  const int64_t minutes = static_cast<int64_t>(std::ceil(seconds / 60));
  if (minutes < 60) return fmt::format("{}m", minutes);
  if (minutes < 1440) return fmt::format("{}h{}m", minutes / 60, minutes % 60);
  return fmt::format("{}d{}h", minutes / 1440, minutes % 1440 / 60);
}

std::optional<std::string> chipCaption(const Reading& reading, bool multipleGroups, Instant now) {
  std::optional<std::string> countdown = resetCaption(reading.resetsAt, now);
  if (multipleGroups) {
    if (std::optional<std::string> tag = shortGroupTag(reading.group))
      return countdown ? *tag + " " + *countdown : *tag;
  }
  return countdown;
}

std::optional<std::string> resetDescription(const std::optional<Instant>& resetsAt, Instant now,
                                            const DateFormatter& formatDate) {
  if (!resetsAt) return std::nullopt;
  const std::string date = formatDate(*resetsAt);
  if (*resetsAt > now) return "초기화까지 " + resetCaption(resetsAt, now).value_or("") + " · 초기화 " + date;
  return "초기화 시각 경과 · 사용량 갱신 대기 · " + date;
}

std::optional<std::string> shortGroupTag(const std::optional<std::string>& group) {
  if (!group) return std::nullopt;
  const std::string trimmed = usage_text::trim(*group);
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = usage_text::lowerAscii(trimmed);
  if (lower == "gemini") return "Gem";
  if (lower == "claude/gpt") return "C/G";
  if (lower == "gemini pro") return "GPro";
  if (lower == "gemini flash") return "GFl";
  if (trimmed.find('/') != std::string::npos) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= trimmed.size()) {
      const size_t slash = std::min(trimmed.find('/', start), trimmed.size());
      if (slash > start) parts.push_back(trimmed.substr(start, slash - start));
      start = slash + 1;
    }
    std::string tag;
    for (size_t i = 0; i < parts.size() && i < 2; ++i) {
      const std::string part = usage_text::trim(parts[i]);
      if (part.empty()) continue;
      if (!tag.empty()) tag += "/";
      tag += usage_text::upperFirst(usage_text::scalars(part).front());
    }
    if (!tag.empty()) return tag;
  }
  const std::vector<std::string> chars = usage_text::scalars(trimmed);
  if (chars.size() < 5) return trimmed;
  return chars[0] + chars[1] + chars[2];
}

}  // namespace CodexUsageDisplay

// ---- The shown window ----

std::vector<std::size_t> AgyWindowSelection::selectableIndices() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (windows[i].usageKnown) out.push_back(i);
  return out;
}

bool AgyWindowSelection::hasMultipleGroups() const {
  std::set<std::string> groups;
  for (const auto& w : windows)
    if (w.group) groups.insert(usage_text::lowerAscii(*w.group));
  return groups.size() > 1;
}

std::size_t AgyWindowSelection::autoIndex() const {
  std::optional<std::size_t> best;
  for (std::size_t i : selectableIndices())
    if (!best || windows[i].percent > windows[*best].percent) best = i;
  return best.value_or(0);
}

std::size_t AgyWindowSelection::baseIndex() const {
  if (pinnedId)
    for (std::size_t i : selectableIndices())
      if (windows[i].selectionKey() == *pinnedId) return i;
  return autoIndex();
}

std::optional<CodexUsageDisplay::Reading> AgyWindowSelection::displayed() const {
  if (windows.empty()) return std::nullopt;
  return windows[baseIndex()];
}

AgyWindowSelection AgyWindowSelection::advanced() const {
  const std::vector<std::size_t> selectable = selectableIndices();
  if (selectable.size() < 2) return *this;
  const std::size_t base = baseIndex();
  auto at = std::find(selectable.begin(), selectable.end(), base);
  const std::size_t position = at == selectable.end() ? 0 : std::size_t(at - selectable.begin());
  const std::size_t next = selectable[(position + 1) % selectable.size()];
  AgyWindowSelection out = *this;
  out.pinnedId = windows[next].selectionKey();
  return out;
}

}  // namespace velmora::bar
