#pragma once
// Ready-made sinks for the logging core (log.hpp):
//
//   TreeSink: records as they happen, one line each, to a file descriptor;
//   spans open indented blocks, 2 columns per level; colours only when the
//   descriptor is a terminal.
//       span:    "handle_event pid=812"
//       record:  "  INFO wm::actor::app: Registered window wid=40571"
//
//   TimingSink: for every record inside a span, the time since the span's
//   previous record (or its start) goes into a histogram per (span name,
//   message), kept per thread and merged by report():
//       auto timing = std::make_shared<velmora::log::TimingSink>();
//       velmora::log::add_sink(timing);
//       std::string text = timing->report();   // "\nHistograms:\n\n..."
//
//   compact_duration(1'500'000) == "1.5ms" (also "250µs", "2s", "17ns").
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/histogram.hpp"
#include "velmora/log.hpp"

namespace velmora::log {

std::string compact_duration(uint64_t ns);
// "k=v k2=v2" for a record's or span's fields.
std::string fields_text(const Fields& fields);

class TreeSink : public Sink {
 public:
  // colour: force on or off; by default on only when `fd` is a terminal.
  explicit TreeSink(int fd, std::optional<bool> colour = std::nullopt);
  void on_record(const Record& r) override;
  void on_span_open(const SpanData& s) override;

 private:
  void write_line(const std::string& line);
  int fd_;
  bool colour_;
  std::mutex mu_;
};

class TimingSink : public Sink {
 public:
  static constexpr uint64_t kLowestNs = 1;
  static constexpr uint64_t kHighestNs = 100'000'000;  // 100 ms; longer gaps count as this
  static constexpr int kDigits = 2;

  TimingSink();
  ~TimingSink() override;
  void on_record(const Record& r) override;
  // Merges what every thread has recorded so far, then formats the report.
  std::string report();

  struct Recorder;

 private:
  Recorder& recorder();
  uint64_t id_;
  std::mutex mu_;  // guards recorders_ and merged_
  std::vector<std::shared_ptr<Recorder>> recorders_;
  std::map<std::string, std::map<std::string, Histogram>> merged_;
};

}  // namespace velmora::log
