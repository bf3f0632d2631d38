#pragma once
// Who sent an event: the process behind its source pid, looked up at most
// once every two seconds per process; which senders count as another
// remote-control program; and the reasons a suppression of local input ends.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/clock.hpp"

namespace velmora::share {

struct ExternalControlEventSource {
  int32_t processID = 0;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> executablePath;
  std::optional<std::string> processName;
  bool operator==(const ExternalControlEventSource&) const = default;
  auto operator<=>(const ExternalControlEventSource&) const = default;
};

struct RecognizedExternalControlSource {
  std::string provider;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> executablePath;
  bool operator==(const RecognizedExternalControlSource&) const = default;
};

struct ExternalControlEventClassifier {
  int32_t ownProcessID = 0;
  std::vector<RecognizedExternalControlSource> recognizedSources;

  static std::vector<RecognizedExternalControlSource> defaultSources();

  // Never the service itself, nor a source of no real process.
  std::optional<std::string> provider(const ExternalControlEventSource& source) const;
  bool isExternalControl(const ExternalControlEventSource& source) const { return provider(source).has_value(); }
};

enum class SuppressionReleaseReason : uint8_t {
  normalReturn,
  watchdogTimeout,
  emergencyHotkey,
  remoteUnavailable,
  captureStopped,
  externalControl,
};

std::string_view rawValue(SuppressionReleaseReason reason);
std::optional<SuppressionReleaseReason> suppressionReleaseReasonFrom(std::string_view raw);

using SourceIdentityResolver = std::function<std::optional<ExternalControlEventSource>(int32_t)>;

class ProcessIdentityCache {
 public:
  static constexpr Nanos kTtl = std::chrono::seconds(2);
  static constexpr size_t kMaximumEntries = 128;

  explicit ProcessIdentityCache(Clock& clock = system_clock(), Nanos ttl = kTtl,
                                size_t maximumEntries = kMaximumEntries)
      : clock_(clock), ttl_(ttl), maximumEntries_(maximumEntries) {}

  // Answers a fresh cached lookup (an absent source included) or asks the
  // resolver, unlocked, and keeps its answer.
  std::optional<ExternalControlEventSource> resolve(int32_t processID, const SourceIdentityResolver& resolver);
  size_t size() const;

 private:
  struct Entry {
    std::optional<ExternalControlEventSource> source;
    Nanos expiresAt{};
  };

  Clock& clock_;
  const Nanos ttl_;
  const size_t maximumEntries_;
  mutable std::mutex lock_;
  std::map<int32_t, Entry> entries_;
};

// Keeps, per (event type, source), the time of the last report, at most one
// per second; switched on by TALLYPORT_DIAG_EVENT_SOURCE=1.
class ExternalControlSourceDiagnostics {
 public:
  static constexpr const char* kEnvironmentSwitch = "TALLYPORT_DIAG_EVENT_SOURCE";
  static constexpr Nanos kInterval = std::chrono::seconds(1);

  struct Key {
    uint32_t eventType = 0;
    ExternalControlEventSource source;
    auto operator<=>(const Key&) const = default;
  };
  using Reporter = std::function<void(const Key&)>;

  // Reports go to standard error unless a reporter is given.
  ExternalControlSourceDiagnostics(bool enabled, Clock& clock = system_clock(), Reporter reporter = {});
  static bool enabledByEnvironment();

  bool enabled() const { return enabled_; }
  void record(uint32_t eventType, const ExternalControlEventSource& source);

 private:
  const bool enabled_;
  Clock& clock_;
  Reporter reporter_;
  std::mutex lock_;
  std::map<Key, Nanos> lastLogged_;
};

}  // namespace velmora::share
