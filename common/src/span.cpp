#include "velmora/span.hpp"

#include "velmora/clock.hpp"
#include "velmora/log.hpp"

namespace velmora::log {

namespace {
thread_local std::shared_ptr<SpanData> t_current;
std::atomic<uint64_t> g_next_span_id{1};
}  // namespace

Span Span::make(Level level, std::string_view target, std::string_view name, Fields fields) {
  if (!enabled(level, target)) return Span();
  auto d = std::make_shared<SpanData>();
  d->id = g_next_span_id.fetch_add(1, std::memory_order_relaxed);
  d->level = level;
  d->target = std::string(target);
  d->name = std::string(name);
  d->fields = std::move(fields);
  d->parent = t_current;
  d->depth = t_current ? t_current->depth + 1 : 0;
  d->started_ns = log_clock().monotonic().count();
  d->last_event_ns.store(d->started_ns, std::memory_order_relaxed);
  Span s(std::move(d));
  detail::span_opened(*s.data());
  return s;
}

Span Span::current() { return Span(t_current); }

std::string_view Span::name() const { return data_ ? std::string_view(data_->name) : std::string_view(); }

uint64_t Span::id() const { return data_ ? data_->id : 0; }

Span::Entered Span::enter() const {
  auto previous = std::move(t_current);
  t_current = data_;
  return Entered(std::move(previous));
}

Span::Entered::~Entered() { t_current = std::move(previous_); }

SpanData::~SpanData() { detail::span_closed(*this); }

}  // namespace velmora::log
