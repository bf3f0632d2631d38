#include "velmora/log.hpp"

#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "velmora/thread_name.hpp"

namespace velmora::log {

namespace {

using SinkList = std::vector<std::shared_ptr<Sink>>;

// The filter and the sink list are replaced whole; a reader copies the
// pointer under the lock and works on its snapshot outside it. (libstdc++'s
// atomic shared_ptr lets its load go unordered before a later store.)
struct Core {
  std::atomic<uint8_t> max_level{uint8_t(Level::Error)};
  mutable std::mutex mu;
  std::shared_ptr<const Filter> filter = std::make_shared<const Filter>();
  std::shared_ptr<const SinkList> sinks = std::make_shared<const SinkList>();
  std::atomic<Clock*> clock{nullptr};

  std::shared_ptr<const Filter> filter_now() const {
    std::lock_guard lock(mu);
    return filter;
  }
  std::shared_ptr<const SinkList> sinks_now() const {
    std::lock_guard lock(mu);
    return sinks;
  }
};

Core& core() {
  static Core* c = new Core;  // never destroyed: threads may log during exit
  return *c;
}

std::optional<Level> parse_level(std::string_view s) {
  auto eq = [&](std::string_view w) {
    if (s.size() != w.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(s[i])) != w[i]) return false;
    return true;
  };
  if (eq("error")) return Level::Error;
  if (eq("warn") || eq("warning")) return Level::Warn;
  if (eq("info")) return Level::Info;
  if (eq("debug")) return Level::Debug;
  if (eq("trace")) return Level::Trace;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool target_matches(std::string_view prefix, std::string_view target) {
  if (prefix.empty()) return true;
  if (target.substr(0, prefix.size()) != prefix) return false;
  return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

}  // namespace

std::string_view level_name(Level l) {
  switch (l) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

Filter::Filter() = default;

Filter Filter::parse(std::string_view text, std::vector<std::string>* errors) {
  Filter f;
  while (true) {
    size_t comma = text.find(',');
    std::string_view item = trim(text.substr(0, comma));
    if (!item.empty()) {
      std::string_view target, level_text = item;
      if (size_t eq = item.find('='); eq != std::string_view::npos) {
        target = trim(item.substr(0, eq));
        level_text = trim(item.substr(eq + 1));
        // A span or field restriction ("target[span{field}]=level") is
        // accepted and applied to the whole target.
        if (size_t br = target.find('['); br != std::string_view::npos) target = trim(target.substr(0, br));
      }
      auto level = parse_level(level_text);
      bool target_ok = target.find_first_of(" \t=") == std::string_view::npos;
      if (level && target_ok && (item.find('=') == std::string_view::npos || !target.empty())) {
        f.directives_.push_back({std::string(target), *level});
        if (*level > f.max_) f.max_ = *level;
      } else if (errors) {
        errors->push_back("invalid filter directive '" + std::string(item) + "'");
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return f;
}

bool Filter::enabled(Level level, std::string_view target) const {
  if (directives_.empty()) return level == Level::Error;
  const Directive* best = nullptr;
  for (auto& d : directives_) {
    if (!target_matches(d.target, target)) continue;
    // The most specific target wins; among equals, the most verbose level.
    if (!best || d.target.size() > best->target.size() ||
        (d.target.size() == best->target.size() && d.level > best->level))
      best = &d;
  }
  if (!best) return false;
  return level <= best->level;
}

void set_filter(Filter f) {
  auto& c = core();
  auto next = std::make_shared<const Filter>(std::move(f));
  std::shared_ptr<const Filter> old;  // freed outside the lock
  std::lock_guard lock(c.mu);
  c.max_level.store(uint8_t(next->max_level()));
  old = std::exchange(c.filter, std::move(next));
}

bool enabled(Level level, std::string_view target) {
  auto& c = core();
  if (uint8_t(level) > c.max_level.load(std::memory_order_relaxed)) return false;
  return c.filter_now()->enabled(level, target);
}

namespace {

template <class Change>
void change_sinks(Change change) {
  auto& c = core();
  std::shared_ptr<const SinkList> old;  // sinks let go outside the lock
  std::lock_guard lock(c.mu);
  auto next = std::make_shared<SinkList>(*c.sinks);
  change(*next);
  old = std::exchange(c.sinks, std::move(next));
}

}  // namespace

void add_sink(std::shared_ptr<Sink> sink) {
  change_sinks([&](SinkList& list) { list.push_back(std::move(sink)); });
}

void remove_sink(const std::shared_ptr<Sink>& sink) {
  change_sinks([&](SinkList& list) { std::erase(list, sink); });
}

void clear_sinks() {
  change_sinks([](SinkList& list) { list.clear(); });
}

Clock& log_clock() {
  Clock* c = core().clock.load();
  return c ? *c : system_clock();
}

void set_log_clock(Clock& c) { core().clock.store(&c); }

void emit(Level level, std::string_view target, std::string_view message, const Fields& fields) {
  if (!enabled(level, target)) return;
  auto sinks = core().sinks_now();
  if (sinks->empty()) return;
  Clock& clock = log_clock();
  Span current = Span::current();
  Record r{level, target, message, fields, current.data(), clock.monotonic().count(), clock.wall().count(),
           thread_name()};
  for (auto& s : *sinks) s->on_record(r);
}

namespace detail {

// The snapshot is held for the whole loop: a sink list replaced meanwhile
// (add_sink, remove_sink on another thread) keeps its sinks alive until every
// loop over it has ended.
void span_opened(const SpanData& s) {
  const auto sinks = core().sinks_now();
  for (auto& sink : *sinks) sink->on_span_open(s);
}

void span_closed(const SpanData& s) {
  const auto sinks = core().sinks_now();
  for (auto& sink : *sinks) sink->on_span_close(s);
}

}  // namespace detail

}  // namespace velmora::log
