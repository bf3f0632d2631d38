#include "input_capture/external_control.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora::share {

namespace {
constexpr std::array<std::string_view, 6> kReleaseNames = {"normalReturn",      "watchdogTimeout",
                                                           "emergencyHotkey",   "remoteUnavailable",
                                                           "captureStopped",    "externalControl"};
}

std::vector<RecognizedExternalControlSource> ExternalControlEventClassifier::defaultSources() {
  return {{"rustdesk", "com.carriez.rustdesk", std::nullopt}};
}

std::optional<std::string> ExternalControlEventClassifier::provider(const ExternalControlEventSource& source) const {
  // The service's own synthetic events (the mouse-moved event of a pointer
  // restore) and sources of no real process are never another program.
  if (source.processID <= 0 || source.processID == ownProcessID) return std::nullopt;
  for (const auto& known : recognizedSources) {
    if (known.bundleIdentifier && source.bundleIdentifier && *known.bundleIdentifier == *source.bundleIdentifier)
      return known.provider;
    if (known.executablePath && source.executablePath && *known.executablePath == *source.executablePath)
      return known.provider;
  }
  return std::nullopt;
}

std::string_view rawValue(SuppressionReleaseReason reason) { return kReleaseNames[static_cast<size_t>(reason)]; }

std::optional<SuppressionReleaseReason> suppressionReleaseReasonFrom(std::string_view raw) {
  for (size_t i = 0; i < kReleaseNames.size(); ++i)
    if (kReleaseNames[i] == raw) return static_cast<SuppressionReleaseReason>(i);
  return std::nullopt;
}

std::optional<ExternalControlEventSource> ProcessIdentityCache::resolve(int32_t processID,
                                                                        const SourceIdentityResolver& resolver) {
  const Nanos now = clock_.monotonic();
  {
    std::lock_guard lock(lock_);
    auto it = entries_.find(processID);
    if (it != entries_.end() && it->second.expiresAt > now) return it->second.source;
  }
  std::optional<ExternalControlEventSource> answer = resolver ? resolver(processID) : std::nullopt;
  std::lock_guard lock(lock_);
  entries_[processID] = Entry{answer, now + ttl_};
  if (entries_.size() > maximumEntries_) {
    std::erase_if(entries_, [&](const auto& e) { return e.second.expiresAt <= now; });
    while (entries_.size() > maximumEntries_) {
      auto soonest = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->second.expiresAt < soonest->second.expiresAt) soonest = it;
      entries_.erase(soonest);
    }
  }
  return answer;
}

size_t ProcessIdentityCache::size() const {
  std::lock_guard lock(lock_);
  return entries_.size();
}

ExternalControlSourceDiagnostics::ExternalControlSourceDiagnostics(bool enabled, Clock& clock, Reporter reporter)
    : enabled_(enabled), clock_(clock), reporter_(std::move(reporter)) {}

bool ExternalControlSourceDiagnostics::enabledByEnvironment() {
  const char* v = std::getenv(kEnvironmentSwitch);
  return v && std::strcmp(v, "1") == 0;
}

void ExternalControlSourceDiagnostics::record(uint32_t eventType, const ExternalControlEventSource& source) {
  if (!enabled_) return;
  const Nanos now = clock_.monotonic();
  Key key{eventType, source};
  {
    std::lock_guard lock(lock_);
    auto it = lastLogged_.find(key);
    if (it != lastLogged_.end() && now - it->second < kInterval) return;
    lastLogged_[key] = now;
  }
  if (reporter_) {
    reporter_(key);
    return;
  }
  std::fprintf(stderr, "DEBUG EVENT_SOURCE type=%u pid=%d bundle=%s path=%s name=%s\n", eventType, source.processID,
               source.bundleIdentifier.value_or("-").c_str(), source.executablePath.value_or("-").c_str(),
               source.processName.value_or("-").c_str());
}

}  // namespace velmora::share
