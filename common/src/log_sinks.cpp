#include "velmora/log_sinks.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <unordered_map>

namespace velmora::log {

namespace {

// Integer part, then the fraction's digits without trailing zeros.
std::string decimal(uint64_t whole, uint64_t frac, int frac_digits, const char* unit) {
  std::string s = std::to_string(whole);
  if (frac) {
    std::string f = std::to_string(frac);
    f.insert(0, size_t(frac_digits) - f.size(), '0');
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return s + unit;
}

const char* level_colour(Level l) {
  switch (l) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
  }
  return "";
}

std::atomic<uint64_t> g_next_timing_id{1};

}  // namespace

std::string compact_duration(uint64_t ns) {
  if (ns >= 1'000'000'000) return decimal(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return decimal(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return decimal(ns / 1'000, ns % 1'000, 3, "\xC2\xB5s");
  return std::to_string(ns) + "ns";
}

std::string fields_text(const Fields& fields) {
  std::string s;
  for (auto& [k, v] : fields) {
    if (!s.empty()) s += ' ';
    s += k + "=" + v;
  }
  return s;
}

// ---- tree output ----

TreeSink::TreeSink(int fd, std::optional<bool> colour) : fd_(fd), colour_(colour ? *colour : isatty(fd) == 1) {}

void TreeSink::write_line(const std::string& line) {
  std::lock_guard lock(mu_);
  const char* p = line.data();
  size_t left = line.size();
  while (left) {
    ssize_t n = write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= size_t(n);
  }
}

void TreeSink::on_span_open(const SpanData& s) {
  std::string line(size_t(s.depth) * 2, ' ');
  if (colour_) line += "\x1b[1m";
  line += s.name;
  if (colour_) line += "\x1b[0m";
  if (!s.fields.empty()) line += " " + fields_text(s.fields);
  write_line(line + "\n");
}

void TreeSink::on_record(const Record& r) {
  std::string line(r.span ? size_t(r.span->depth + 1) * 2 : 0, ' ');
  if (colour_) line += level_colour(r.level);
  line += level_name(r.level);
  if (colour_) line += "\x1b[0m";
  line += " ";
  line += r.target;
  line += ": ";
  line += r.message;
  if (!r.fields.empty()) line += " " + fields_text(r.fields);
  write_line(line + "\n");
}

// ---- timing ----

struct TimingSink::Recorder {
  std::mutex mu;  // taken by the owning thread per sample and by report()
  std::map<std::string, std::map<std::string, Histogram>> groups;
};

TimingSink::TimingSink() : id_(g_next_timing_id.fetch_add(1)) {}
TimingSink::~TimingSink() = default;

TimingSink::Recorder& TimingSink::recorder() {
  // One recorder per (thread, sink); a sink id is never reused, so a stale
  // entry of a destroyed sink is never picked up by a new one.
  thread_local std::unordered_map<uint64_t, std::shared_ptr<Recorder>> mine;
  auto& slot = mine[id_];
  if (!slot) {
    slot = std::make_shared<Recorder>();
    std::lock_guard lock(mu_);
    recorders_.push_back(slot);
  }
  return *slot;
}

void TimingSink::on_record(const Record& r) {
  if (!r.span) return;
  auto* span = const_cast<SpanData*>(r.span);
  int64_t previous = span->last_event_ns.exchange(r.monotonic_ns, std::memory_order_relaxed);
  uint64_t gap = r.monotonic_ns > previous ? uint64_t(r.monotonic_ns - previous) : 0;
  Recorder& rec = recorder();
  std::lock_guard lock(rec.mu);
  auto& events = rec.groups[span->name];
  auto it = events.find(std::string(r.message));
  if (it == events.end())
    it = events.emplace(std::string(r.message), Histogram(kLowestNs, kHighestNs, kDigits)).first;
  it->second.record(gap);
}

std::string TimingSink::report() {
  std::lock_guard lock(mu_);
  for (auto& rec : recorders_) {
    std::lock_guard rl(rec->mu);
    for (auto& [span, events] : rec->groups)
      for (auto& [event, h] : events) {
        auto& events_out = merged_[span];
        auto it = events_out.find(event);
        if (it == events_out.end()) it = events_out.emplace(event, Histogram(kLowestNs, kHighestNs, kDigits)).first;
        it->second.add(h);
      }
    rec->groups.clear();
  }
  std::string out = "\nHistograms:\n\n";
  for (auto& [span, events] : merged_)
    for (auto& [event, h] : events) {
      out += span + " -> " + event + " (" + std::to_string(h.count()) + " events)\n";
      out += "    mean: " + compact_duration(uint64_t(h.mean())) + "\n";
      out += "    min: " + compact_duration(h.min()) + "\n";
      out += "    p50: " + compact_duration(h.value_at_quantile(0.5)) + "\n";
      out += "    p90: " + compact_duration(h.value_at_quantile(0.9)) + "\n";
      out += "    p99: " + compact_duration(h.value_at_quantile(0.99)) + "\n";
      out += "    max: " + compact_duration(h.max()) + "\n";
    }
  out += "\n";
  return out;
}

}  // namespace velmora::log
