#pragma once
// The logging core every program writes through. A record has a level, a
// target (the module path, e.g. "wm::sys::mach"), a fixed message template
// and structured fields; it nests under the thread's current span. Sinks turn
// records into a program's line format (tree output, JSON lines, "<LEVEL> <KEY>
// <details>"), and a filter decides per target which levels pass.
//
//   using namespace velmora::log;
//   info("wm::actor::app", "Registered window", {{"pid", "812"}, {"wid", "40571"}});
//   if (enabled(Level::Trace, "wm::reactor")) trace("wm::reactor", "Event", {{"ev", text()}});
//
//   set_filter(Filter::parse("error,warn,wm::reactor=trace", &errors));
//   add_sink(std::make_shared<MySink>());   // a program's own line format
//
// With no sink installed records go nowhere; the default filter passes errors only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/clock.hpp"
#include "velmora/span.hpp"

namespace velmora::log {

std::string_view level_name(Level l);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
  const Fields& fields;
  const SpanData* span;    // the current span, or null
  int64_t monotonic_ns;    // from log_clock()
  int64_t wall_ns;
  std::string_view thread;  // the thread's logical name (see thread_name.hpp)
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void on_record(const Record& r) = 0;
  virtual void on_span_open(const SpanData&) {}
  virtual void on_span_close(const SpanData&) {}
};

// Directives: "level" or "target=level" (a "[span{field}]" after the target
// is accepted and widened to the whole target), comma-separated; a target
// matches itself and its "::" children, the longest match wins, and several
// bare levels combine to the most verbose. Unset or nothing valid: errors only.
class Filter {
 public:
  Filter();  // errors only
  // Directives that do not parse are skipped and described in *errors.
  static Filter parse(std::string_view text, std::vector<std::string>* errors = nullptr);
  bool enabled(Level level, std::string_view target) const;
  Level max_level() const { return max_; }
  bool empty() const { return directives_.empty(); }

 private:
  struct Directive {
    std::string target;  // empty: every target
    Level level;
  };
  std::vector<Directive> directives_;
  Level max_ = Level::Error;
};

void set_filter(Filter f);
bool enabled(Level level, std::string_view target);

void add_sink(std::shared_ptr<Sink> sink);
void remove_sink(const std::shared_ptr<Sink>& sink);
void clear_sinks();

// The clock that stamps records and spans (tests inject a FakeClock).
Clock& log_clock();
void set_log_clock(Clock& c);

void emit(Level level, std::string_view target, std::string_view message, const Fields& fields = {});
inline void error(std::string_view target, std::string_view message, const Fields& f = {}) { emit(Level::Error, target, message, f); }
inline void warn(std::string_view target, std::string_view message, const Fields& f = {}) { emit(Level::Warn, target, message, f); }
inline void info(std::string_view target, std::string_view message, const Fields& f = {}) { emit(Level::Info, target, message, f); }
inline void debug(std::string_view target, std::string_view message, const Fields& f = {}) { emit(Level::Debug, target, message, f); }
inline void trace(std::string_view target, std::string_view message, const Fields& f = {}) { emit(Level::Trace, target, message, f); }

namespace detail {
void span_opened(const SpanData& s);
void span_closed(const SpanData& s);
}  // namespace detail

}  // namespace velmora::log
