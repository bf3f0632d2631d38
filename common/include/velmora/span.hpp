#pragma once
// Logging spans: a named activity that records nest under. A `Span` is a
// counted handle; holding it keeps the span open, dropping the last handle
// closes it. Each thread has a current span, set by entering one:
//
//   auto span = velmora::log::Span::make(velmora::log::Level::Debug, "wm::reactor",
//                                        "handle_event", {{"pid", "812"}});
//   {
//     auto entered = span.enter();   // records made here nest under the span
//     ...
//   }                                // the previous current span is back
//   velmora::log::Span now = velmora::log::Span::current();  // may be empty
//
// Actor channels carry the sender's current span with every message, and the
// receiver enters it while it handles the message.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::log {

enum class Level : uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

using Fields = std::vector<std::pair<std::string, std::string>>;

struct SpanData;

class Span {
 public:
  Span() = default;  // the empty span

  // A new span whose parent is the current span. Empty when the level is
  // filtered out for the target (nothing is allocated then).
  static Span make(Level level, std::string_view target, std::string_view name, Fields fields = {});
  static Span current();

  bool empty() const { return !data_; }
  explicit operator bool() const { return bool(data_); }
  const SpanData* data() const { return data_.get(); }
  std::string_view name() const;
  uint64_t id() const;
  bool operator==(const Span& o) const { return data_ == o.data_; }

  class Entered {
   public:
    ~Entered();
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;

   private:
    friend class Span;
    explicit Entered(std::shared_ptr<SpanData> previous) : previous_(std::move(previous)) {}
    std::shared_ptr<SpanData> previous_;
  };
  // Makes this span the thread's current one until the guard goes.
  [[nodiscard]] Entered enter() const;

 private:
  explicit Span(std::shared_ptr<SpanData> d) : data_(std::move(d)) {}
  std::shared_ptr<SpanData> data_;
};

struct SpanData {
  uint64_t id = 0;
  Level level = Level::Info;
  std::string target;
  std::string name;
  Fields fields;
  std::shared_ptr<SpanData> parent;
  int depth = 0;                           // nesting below the root, for the tree output
  int64_t started_ns = 0;                  // monotonic
  std::atomic<int64_t> last_event_ns{0};   // monotonic time of the span's last event (timing)
  ~SpanData();
};

}  // namespace velmora::log
