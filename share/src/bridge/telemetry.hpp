#pragma once
// What is reported about each request to the helper: one observation per
// request, the tombstones of timed-out requests that let a late reply be told
// from a stray one, and an accumulator of latencies.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <deque>
#include <vector>

#include "protocol/frames.hpp"

namespace velmora::share {

struct RequestObservation {
  enum class Kind : uint8_t {
    hello,
    listDisplays,
    selectDisplay,
    ping,
    pointerMoveRel,
    pointerButton,
    pointerScroll,
    pointerPlace,
    shutdown,
    other,
  };
  static std::string_view text(Kind kind);
  static std::optional<Kind> kindFromText(std::string_view text);
  static Kind kindOf(protocol::MessageType type);

  struct Outcome {
    enum class Case : uint8_t {
      success,
      timedOut,
      streamClosed,
      writeFailed,
      unexpectedResponse,
      malformedResponse,
      helperReportedFailure,
      otherFailure,
      lateResponse,
      partialDelivery,
    };
    Case which = Case::success;
    // The request's kind for every case but success.
    Kind requestType = Kind::other;
    // success: elapsed; timedOut: the time-out budget; lateResponse: the delay beyond it.
    double seconds = 0;
    std::string errorDescription;  // otherFailure only

    static Outcome success(double elapsed) { return {Case::success, Kind::other, elapsed, {}}; }
    static Outcome timedOut(Kind k, double budget) { return {Case::timedOut, k, budget, {}}; }
    static Outcome failure(Case c, Kind k) { return {c, k, 0, {}}; }
    static Outcome otherFailure(Kind k, std::string description) {
      return {Case::otherFailure, k, 0, std::move(description)};
    }
    static Outcome lateResponse(Kind k, double delay) { return {Case::lateResponse, k, delay, {}}; }
    bool operator==(const Outcome&) const = default;
  };

  Kind kind = Kind::other;
  Outcome outcome;

  std::optional<double> latency() const {
    if (outcome.which == Outcome::Case::success) return outcome.seconds;
    return std::nullopt;
  }
  bool operator==(const RequestObservation&) const = default;
};

struct LateResponseRecord {
  RequestObservation::Kind requestKind = RequestObservation::Kind::other;
  double delayBeyondTimeout = 0;
  bool operator==(const LateResponseRecord&) const = default;
};

class TimeoutTombstones {
 public:
  struct Tombstone {
    RequestObservation::Kind requestKind;
    int64_t expiredAtMicros;
    double budget;
  };

  TimeoutTombstones(int capacity, double ttl);

  void record(uint32_t id, RequestObservation::Kind requestKind, double timeoutBudget, int64_t nowMonotonicMicros);
  std::optional<LateResponseRecord> consume(uint32_t id, int64_t atMicros);
  bool isEmpty() const;

 private:
  void prune(int64_t nowMicros);
  int64_t ttlMicros() const;

  mutable std::mutex lock_;
  std::unordered_map<uint32_t, Tombstone> entries_;
  std::deque<uint32_t> order_;
  size_t capacity_;
  double ttl_;
};

class LatencyAccumulator {
 public:
  void add(double seconds);
  size_t count() const { return samplesMicros_.size(); }
  std::optional<double> percentile(double percentage, size_t minimumSamples) const;
  std::optional<double> maximum() const;
  std::optional<std::map<double, size_t>> countsAbove(const std::vector<double>& thresholds,
                                                      size_t minimumSamples) const;
  const std::vector<int64_t>& samplesMicros() const { return samplesMicros_; }
  bool operator==(const LatencyAccumulator&) const = default;

 private:
  std::vector<int64_t> samplesMicros_;
};

}  // namespace velmora::share
