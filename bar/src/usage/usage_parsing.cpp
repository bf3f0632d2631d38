// The usage tool's JSON output: the primary reading of a provider and the
// ordered window list of a multi-window provider. Nothing here fails: input
// that cannot be used gives no reading or an empty list.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "usage/codex_usage_display.hpp"
#include "usage/usage_text.hpp"
#include "velmora/json.hpp"

namespace velmora::bar::CodexUsageDisplay {

namespace {

using json::Value;
namespace text = usage_text;

const char* const kNamedWindows[] = {"primary", "secondary", "tertiary"};

const Value* member(const Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }

const Value* objectMember(const Value& v, std::string_view key) {
  const Value* m = member(v, key);
  return m && m->is_object() ? m : nullptr;
}

std::optional<std::string> stringMember(const Value& v, std::string_view key) {
  const Value* m = member(v, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->as_string();
}

std::optional<bool> boolMember(const Value& v, std::string_view key) {
  const Value* m = member(v, key);
  if (!m || !m->is_bool()) return std::nullopt;
  return m->as_bool();
}

// A usable percent: a finite number from 0 to 100.
std::optional<double> usablePercent(const Value& number) {
  const double p = number.as_double();
  if (!std::isfinite(p) || p < 0 || p > 100) return std::nullopt;
  return p == 0 ? 0.0 : p;  // negative zero counts as 0
}

std::optional<int64_t> minutesOf(const Value& window) {
  const Value* m = member(window, "windowMinutes");
  if (!m || !m->is_number()) return std::nullopt;
  if (m->is_integer()) {
    int64_t i = 0;
    if (m->get_i64(&i)) return i;
    return std::nullopt;
  }
  const double d = std::trunc(m->as_double());
  if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
  return static_cast<int64_t>(d);
}

std::optional<Instant> resetOf(const Value& window) {
  const std::optional<std::string> s = stringMember(window, "resetsAt");
  return s ? parseResetTime(*s) : std::nullopt;
}

// The objects of an array of objects; nothing when any element is not one.
std::vector<const Value*> objectArray(const Value* v) {
  std::vector<const Value*> out;
  if (!v || !v->is_array()) return out;
  for (const Value& e : v->as_array()) {
    if (!e.is_object()) return {};
    out.push_back(&e);
  }
  return out;
}

std::optional<Reading> namedWindow(const Value& entry, std::string_view key) {
  const Value* usage = objectMember(entry, "usage");
  const Value* window = usage ? objectMember(*usage, key) : nullptr;
  if (!window) return std::nullopt;
  const Value* percent = member(*window, "usedPercent");
  if (!percent || !percent->is_number()) return std::nullopt;
  const std::optional<double> p = usablePercent(*percent);
  if (!p) return std::nullopt;
  Reading r;
  r.percent = *p;
  r.resetsAt = resetOf(*window);
  r.windowMinutes = minutesOf(*window);
  return r;
}

// The first of equal highs.
std::optional<Reading> highest(const std::vector<Reading>& readings, bool knownOnly) {
  const Reading* best = nullptr;
  for (const Reading& r : readings) {
    if (knownOnly && !r.usageKnown) continue;
    if (!best || r.percent > best->percent) best = &r;
  }
  return best ? std::optional<Reading>(*best) : std::nullopt;
}

// The entries of a document: one object, or an array whose elements are all objects.
std::vector<const Value*> entriesOf(const Value& doc) {
  if (doc.is_object()) return {&doc};
  return objectArray(&doc);
}

// Visits the entries that may describe the provider.
template <class F>
void forEachEntry(std::string_view bytes, std::string_view provider, F&& visit) {
  json::ParseOptions opts;
  opts.duplicates = json::DuplicateKeys::kLastWins;
  auto doc = json::parse(bytes, opts);
  if (!doc) return;
  const std::string asked = text::lowerAscii(provider);
  for (const Value* entry : entriesOf(*doc)) {
    const std::optional<std::string> own = stringMember(*entry, "provider");
    if (own && !own->empty() && text::lowerAscii(*own) != asked) continue;
    if (visit(*entry)) return;
  }
}

}  // namespace

std::vector<Reading> extraWindowEntries(const Value& entry, bool includeMetadata) {
  std::vector<const Value*> items;
  if (const Value* usage = objectMember(entry, "usage")) items = objectArray(member(*usage, "extraRateWindows"));
  for (const Value* v : objectArray(member(entry, "extraRateWindows"))) items.push_back(v);

  std::vector<Reading> out;
  for (const Value* item : items) {
    if (boolMember(*item, "isSyntheticPlaceholder").value_or(false)) continue;
    Reading r;
    r.usageKnown = boolMember(*item, "usageKnown").value_or(true);
    if (!includeMetadata && !r.usageKnown) continue;
    if (includeMetadata) {
      if (auto id = stringMember(*item, "id")) {
        std::string trimmed = text::trim(*id);
        if (!trimmed.empty()) r.id = std::move(trimmed);
      }
      std::tie(r.group, r.title) = splitTitle(stringMember(*item, "title"));
    }
    const Value* window = objectMember(*item, "window");
    const Value& source = window ? *window : *item;
    r.windowMinutes = minutesOf(source);
    r.resetsAt = resetOf(source);
    const Value* percent = member(source, "usedPercent");
    if (percent && percent->is_number()) {
      const std::optional<double> p = usablePercent(*percent);
      if (!p) continue;
      // A window whose usage the tool cannot tell carries 0, whatever figure
      // it lists beside the flag: the bar never shows or compares it as usage.
      r.percent = r.usageKnown ? *p : 0;
    } else {
      if (r.usageKnown || !r.windowMinutes) continue;
      r.percent = 0;
    }
    out.push_back(std::move(r));
  }
  return out;
}

Reading wider(const std::optional<Reading>& a, const Reading& b) {
  if (!a) return b;
  if (a->usageKnown == b.usageKnown) return a->percent < b.percent ? b : *a;
  return a->usageKnown ? *a : b;
}

std::optional<std::string> normalizeGroup(const std::optional<std::string>& group) {
  if (!group) return std::nullopt;
  std::string trimmed = text::trim(*group);
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = text::lowerAscii(trimmed);
  if (lower == "gemini models") return "Gemini";
  if (lower == "claude and gpt" || lower == "claude and gpt models") return "Claude/GPT";
  return trimmed;
}

std::pair<std::optional<std::string>, std::optional<std::string>> splitTitle(const std::optional<std::string>& title) {
  if (!title) return {};
  const std::string trimmed = text::trim(*title);
  if (trimmed.empty()) return {};
  const std::string lower = text::lowerAscii(trimmed);
  static const char* const kSuffixes[] = {" weekly", " 5-hour", " 5h", " daily", " monthly", " session", " hourly"};
  for (std::string_view suffix : kSuffixes) {
    if (lower.size() >= suffix.size() && lower.ends_with(suffix))
      return {normalizeGroup(text::trim(std::string_view(trimmed).substr(0, trimmed.size() - suffix.size()))),
              std::nullopt};
  }
  for (std::string_view suffix : kSuffixes)
    if (lower == suffix.substr(1)) return {};
  return {std::nullopt, trimmed};
}

std::vector<Reading> windowsOf(const Value& entry, std::string_view provider) {
  if (provider != "antigravity") return {};

  // Labels of the named windows.
  const Value* labels = objectMember(entry, "rateWindowLabels");
  bool haveLabels = labels != nullptr;
  if (!labels) {
    if (const Value* usage = objectMember(entry, "usage"); usage && member(*usage, "rateWindowLabels")) {
      labels = objectMember(*usage, "rateWindowLabels");  // not an object: no labels
      haveLabels = true;
    }
  }
  auto labelOf = [&](std::string_view key) -> std::optional<std::string> {
    if (!haveLabels || !labels) return std::nullopt;
    return normalizeGroup(stringMember(*labels, key));
  };

  std::vector<Reading> candidates;
  for (Reading& r : extraWindowEntries(entry, true))
    if (r.windowMinutes || (r.usageKnown && (r.id || r.title))) candidates.push_back(std::move(r));

  std::vector<Reading> plan;
  for (const char* key : kNamedWindows) {
    std::optional<Reading> r = namedWindow(entry, key);
    if (!r || !r->windowMinutes) continue;
    r->group = labelOf(key);
    plan.push_back(std::move(*r));
  }

  std::vector<Reading> list;
  std::map<std::string, std::size_t> placed;
  auto merge = [&](const Reading& r, const std::string& key) {
    auto it = placed.find(key);
    if (it != placed.end()) {
      list[it->second] = wider(list[it->second], r);
      return;
    }
    placed.emplace(key, list.size());
    list.push_back(r);
  };

  const bool described =
      std::any_of(candidates.begin(), candidates.end(), [](const Reading& r) { return r.id || r.group || r.title; });
  if (!described) {
    auto keyOf = [](const Reading& r) {
      return text::lowerAscii(r.group.value_or("")) + ":" + std::to_string(*r.windowMinutes);
    };
    for (const Reading& r : plan) merge(r, keyOf(r));
    for (const Reading& r : candidates)
      if (r.windowMinutes) merge(r, keyOf(r));
  } else {
    for (const Reading& r : candidates) merge(r, r.selectionKey());
    for (const Reading& r : plan) {
      const bool present = std::any_of(list.begin(), list.end(), [&](const Reading& w) {
        if (w.windowMinutes != r.windowMinutes) return false;
        if (!r.group) return true;
        return w.group && text::lowerAscii(*w.group) == text::lowerAscii(*r.group);
      });
      if (!present) merge(r, r.selectionKey());
    }
  }

  // Groups in order of first appearance, then longer windows first.
  std::map<std::string, std::size_t> groupOrder;
  for (const Reading& r : list)
    if (r.group) groupOrder.emplace(text::lowerAscii(*r.group), groupOrder.size());
  auto orderOf = [&](const Reading& r) {
    return r.group ? groupOrder.at(text::lowerAscii(*r.group)) : std::numeric_limits<std::size_t>::max();
  };
  std::stable_sort(list.begin(), list.end(), [&](const Reading& a, const Reading& b) {
    const std::size_t oa = orderOf(a), ob = orderOf(b);
    if (oa != ob) return oa < ob;
    return a.windowMinutes.value_or(0) > b.windowMinutes.value_or(0);
  });
  return list;
}

std::optional<Reading> readingOf(const Value& entry) {
  const std::string provider = text::lowerAscii(stringMember(entry, "provider").value_or(""));
  const std::vector<Reading> fallback = extraWindowEntries(entry, false);

  if (provider == "cursor") {
    auto weekly = std::find_if(fallback.begin(), fallback.end(),
                               [](const Reading& r) { return r.windowMinutes == weeklyWindowMinutes; });
    if (weekly != fallback.end()) {
      bool live = false;
      for (const char* key : {"primary", "secondary"})
        if (auto r = namedWindow(entry, key); r && r->percent > 0 && r->percent < 99.5) live = true;
      if (!live) return *weekly;
    }
  }
  if (provider == "antigravity") return highest(windowsOf(entry, "antigravity"), true);
  for (const char* key : {"primary", "secondary"})
    if (auto r = namedWindow(entry, key)) return r;
  return highest(fallback, false);
}

std::optional<Reading> readingFrom(std::string_view bytes, std::string_view provider) {
  std::optional<Reading> out;
  forEachEntry(bytes, provider, [&](const Value& entry) {
    out = readingOf(entry);
    return out.has_value();
  });
  return out;
}

std::vector<Reading> windowsFrom(std::string_view bytes, std::string_view provider) {
  std::vector<Reading> out;
  forEachEntry(bytes, provider, [&](const Value& entry) {
    out = windowsOf(entry, provider);
    return !out.empty();
  });
  return out;
}

std::optional<double> usedPercentFrom(std::string_view bytes, std::string_view provider) {
  if (auto r = readingFrom(bytes, provider)) return r->percent;
  return std::nullopt;
}

std::optional<double> usedPercentOf(const Value& entry) {
  if (auto r = readingOf(entry)) return r->percent;
  return std::nullopt;
}

}  // namespace velmora::bar::CodexUsageDisplay
