#pragma once
// The actor channel: an unbounded, multi-producer, single-consumer inbox of
// (span, message) pairs. A send never blocks and takes no lock; it fails only
// when the inbox is closed, handing the pair back. The channel closes when the
// last Sender goes (the receiver still drains what is queued, then sees the
// end) or when the Receiver goes (queued pairs are dropped at once).
//
//   auto [tx, rx] = velmora::channel<Event>();
//   auto tx2 = tx;                           // another live sender, any thread
//   if (auto r = tx.send(Event{...}); !r) {  // closed: r.error() is the pair
//     Event back = std::move(r.error().message);
//   }
//   tx.send_and_forget(Event{...});          // the outcome is not looked at
//
//   // A plain thread blocks:
//   while (auto env = rx.recv()) { auto in = env->span.enter(); handle(env->message); }
//
//   // An actor on a run loop gets called for each message, inside its span:
//   auto inbox = velmora::ReceiverSource<Event>::attach(
//       velmora::RunLoop::current(), std::move(rx),
//       [&](Event ev) { handle(ev); }, [&] { /* closed and drained */ });
//
//   // Or polls it itself (the executor's awaitable does this):
//   rx.set_waker(waker);                     // once, before the first poll
//   auto p = rx.poll();                      // Ready / Pending (will wake) / Closed
//
// The sender's current span (velmora::log::Span::current()) travels with
// every message.
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "velmora/futex.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/span.hpp"

namespace velmora {

template <class T>
struct Envelope {
  log::Span span;
  T message;
};

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> channel();

namespace detail {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Whether the kernel runs a memory barrier on every running thread of this
// process on request (registered on the first call). A rare waiter then pays
// for the barrier that its hand-shake with a hot path needs, and the hot path
// only keeps the compiler from reordering; without it both sides fence.
inline bool process_barrier_available() {
  static const bool available = [] {
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0 &&
           syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
  }();
  return available;
}

// The rare side's barrier.
inline void heavy_barrier() {
  if (!process_barrier_available() || syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

// The hot side's: orders its store before its load together with heavy_barrier().
inline void light_barrier() {
  if (process_barrier_available())
    std::atomic_signal_fence(std::memory_order_seq_cst);
  else
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Contention backoff: a few pauses, doubling.
class Backoff {
 public:
  void spin() {
    for (int i = 0; i < (1 << step_); ++i) cpu_relax();
    if (step_ < kSpinLimit) ++step_;
  }

 private:
  static constexpr int kSpinLimit = 6;
  int step_ = 0;
};

// Lock-free MPSC queue: a list of blocks of slots. The tail is one word, the
// block of the next free slot with that slot's offset in the low bits (blocks
// are aligned past the offsets). A producer claims a slot by a
// compare-and-swap of that word, writes the slot and marks it ready; the
// single consumer reads slots in order and frees each block once it has read
// the last slot. The producer that claims a block's last slot moves the tail
// to offset 0 of a block of its own in the same compare-and-swap, and links
// that block behind the full one before it marks its slot ready, so that
// the consumer finds the link when it has read the slot. No producer ever
// waits for another to install a block (one preempted there would hold
// every other up), and none reads a block before its claim in it succeeds:
// only then can the consumer not have freed it. A claim means "the slot at
// this offset of the block the tail names now", so a block freed and made
// the tail again between a producer's look and its claim is no hazard.
//
// Waiting: a receiver that finds its next slot unwritten (nothing sent yet,
// or a sender between claiming and writing it) names that slot in awaited_
// and parks. The sender that marks a slot ready then reads awaited_ (a line
// only a parking receiver writes) and wakes the receiver if it names the
// slot; no other send wakes it or writes anything of the receiver's. Either
// the sender sees its slot named or the receiver sees the slot ready: for a
// slot nobody has claimed, the claim's compare-and-swap orders the two; for
// a sender half-way, heavy_barrier() in the receiver and light_barrier() in
// the sender order the store-then-load on both sides.
template <class T>
class ChannelState {
 public:
  static constexpr uintptr_t kBlockCap = 31;
  static constexpr int kMaxContention = 12;  // up to 4096 pauses between tries

  struct Slot {
    std::atomic<uint32_t> ready{0};
    alignas(Envelope<T>) unsigned char storage[sizeof(Envelope<T>)];
    Envelope<T>* item() { return std::launder(reinterpret_cast<Envelope<T>*>(storage)); }
  };
  // Line-aligned with the slots first, so that no slot straddles two lines
  // (32-byte slots share a line two by two).
  struct alignas(64) Block {
    Slot slots[kBlockCap];
    std::atomic<Block*> next{nullptr};
  };
  static_assert(alignof(Block) > kBlockCap, "a block's address leaves the low bits to the offset");
  static constexpr uintptr_t kOffsetMask = alignof(Block) - 1;
  static uintptr_t word(Block* b, uintptr_t offset) { return reinterpret_cast<uintptr_t>(b) | offset; }
  static Block* block_of(uintptr_t w) { return reinterpret_cast<Block*>(w & ~kOffsetMask); }

  // How far ahead each side asks for the lines it will write next: a
  // sender's locked claim waits for its earlier stores, so a slot line that
  // is still in the receiver's (or another sender's) cache would stall every
  // claim behind it; the receiver, behind the senders, reads lines they
  // wrote one after the other. Within the block only.
  static constexpr uintptr_t kSenderAhead = 4, kReceiverAhead = 16;

  ChannelState() : tail_(word(new Block, 0)), head_block_(block_of(tail_.load(std::memory_order_relaxed))) {}
  ~ChannelState() {
    // No sender is left: every claimed slot has been written.
    std::optional<Envelope<T>> out;
    while (pop(out) == Pop::Item) out.reset();
    delete head_block_;
    delete recycled_.load();
  }

  void push(Envelope<T>&& env) {
    Block* spare = nullptr;
    // How contended this thread's sends have lately been: a sender that lost
    // the race for the tail waits the longer the more it has been losing, so
    // that many senders take turns with the tail's cache line instead of all
    // fighting over it. A send that wins at once lowers it again.
    static thread_local int t_contention = 0;
    bool lost = false;
    uintptr_t tail = tail_.load(std::memory_order_acquire);
    while (true) {
      const uintptr_t offset = tail & kOffsetMask;
      const bool last = offset + 1 == kBlockCap;
      if (last && !spare) {
        spare = recycled_.exchange(nullptr, std::memory_order_acquire);
        if (!spare) spare = new Block;
      }
      if (!tail_.compare_exchange_weak(tail, last ? word(spare, 0) : tail + 1, std::memory_order_seq_cst,
                                       std::memory_order_acquire)) {
        lost = true;
        if (t_contention < kMaxContention) ++t_contention;
        for (int i = 0; i < (1 << t_contention); ++i) cpu_relax();
        tail = tail_.load(std::memory_order_acquire);
        continue;
      }
      if (!lost && t_contention > 0) --t_contention;
      Block* block = block_of(tail);
      if (last) {
        block->next.store(spare, std::memory_order_relaxed);  // published by the slot's ready
        spare = nullptr;
      }
      Slot& slot = block->slots[offset];
      if (offset + kSenderAhead < kBlockCap) __builtin_prefetch(&block->slots[offset + kSenderAhead], 1);
      new (slot.storage) Envelope<T>(std::move(env));
      slot.ready.store(1, std::memory_order_release);
      // A spare taken for a block end that another sender claimed: kept for
      // the next block end rather than freed.
      if (spare) delete recycled_.exchange(spare, std::memory_order_acq_rel);
      light_barrier();
      if (awaited_.load(std::memory_order_seq_cst) == &slot) wake_receiver();
      return;
    }
  }

  enum class Pop { Item, Empty, Busy };
  // Consumer only. Busy: a producer has claimed the next slot but not written it yet.
  Pop pop(std::optional<Envelope<T>>& out) {
    if (take(out)) return Pop::Item;
    return tail_.load(std::memory_order_seq_cst) == head_word() ? Pop::Empty : Pop::Busy;
  }
  // Consumer only: takes the next pair if its slot is written, reading that
  // slot alone otherwise.
  bool take(std::optional<Envelope<T>>& out) {
    const uintptr_t offset = head_offset_;
    Slot& slot = head_block_->slots[offset];
    if (!slot.ready.load(std::memory_order_acquire)) return false;
    // For writing: the move out clears the slot's span.
    if (offset + kReceiverAhead < kBlockCap) __builtin_prefetch(&head_block_->slots[offset + kReceiverAhead], 1);
    out.emplace(std::move(*slot.item()));
    slot.item()->~Envelope<T>();
    if (awaiting_) {  // no send need look for this slot any more
      awaited_.store(nullptr, std::memory_order_relaxed);
      awaiting_ = false;
    }
    if (offset + 1 == kBlockCap) {
      // Linked by the last slot's sender before it marked the slot ready.
      Block* next = head_block_->next.load(std::memory_order_relaxed);
      recycle(head_block_);
      head_block_ = next;
      head_offset_ = 0;
    } else {
      head_offset_ += 1;
    }
    return true;
  }
  // Keeps one read block for the producers' next installation, saving an
  // allocation per block in a steady stream.
  void recycle(Block* b) {
    b->next.store(nullptr, std::memory_order_relaxed);
    for (auto& slot : b->slots) slot.ready.store(0, std::memory_order_relaxed);
    delete recycled_.exchange(b, std::memory_order_acq_rel);
  }

  bool maybe_nonempty() const { return tail_.load(std::memory_order_seq_cst) != head_word(); }

  // Consumer only: whether the next slot is ready (a read of that slot alone).
  bool head_ready() const {
    return head_block_->slots[head_offset_].ready.load(std::memory_order_acquire) != 0;
  }

  // Consumer only: parks, naming its next slot for the sender that writes it;
  // false when the slot is ready already. wait_ says kParked before the
  // slot is named or closed_ read, so whoever wakes (that sender, or the
  // close) sees it.
  bool park() {
    Slot* slot = &head_block_->slots[head_offset_];
    // Parked for this slot already and not woken since: that hand-shake
    // still stands (a poll again finds it so without another barrier).
    const bool parked_here = awaiting_ && awaited_.load(std::memory_order_relaxed) == slot &&
                             wait_.load(std::memory_order_seq_cst) == kParked;
    if (!parked_here) {
      wait_.store(kParked, std::memory_order_seq_cst);
      awaited_.store(slot, std::memory_order_seq_cst);
      awaiting_ = true;
      // With the slot not claimed yet, its sender's sequentially consistent
      // claim of the tail comes after our look at the tail, and so its look
      // at awaited_ after our naming. A sender that claimed it before is
      // ordered only by the process-wide barrier.
      if (tail_.load(std::memory_order_seq_cst) != head_word()) heavy_barrier();
    }
    if (!slot->ready.load(std::memory_order_seq_cst)) return true;
    wait_.store(kIdle, std::memory_order_seq_cst);
    return false;
  }

  // Wakes the receiver if it is parked: once per park, however many call it.
  void wake_receiver() {
    if (wait_.exchange(kWoken, std::memory_order_seq_cst) != kParked) return;
    if (waker_.valid())
      waker_.wake();
    else
      futex_wake_one(wait_);
  }

  // Receiver only, without a waker: sleeps until a wake after its park. The
  // kernel's wait queue on wait_ itself: no yielding before the sleep (which
  // starves the senders when every core is busy), and no shared table of
  // waiters between sender and receiver.
  void sleep_until_woken() {
    while (wait_.load(std::memory_order_seq_cst) == kParked) futex_wait(wait_, kParked);
  }

  void drop_sender() {
    if (senders_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      closed_.store(true, std::memory_order_seq_cst);
      wake_receiver();
    }
  }

  static constexpr uint32_t kIdle = 0, kParked = 1, kWoken = 2;

  // The receiver's own next slot, as the tail word names it once every
  // claimed slot is read.
  uintptr_t head_word() const { return word(head_block_, head_offset_); }

  alignas(64) std::atomic<uintptr_t> tail_;
  alignas(64) Block* head_block_;
  uintptr_t head_offset_ = 0;
  bool awaiting_ = false;  // the receiver's own: awaited_ names a slot
  alignas(64) std::atomic<Block*> recycled_{nullptr};
  alignas(64) std::atomic<size_t> senders_{1};
  std::atomic<bool> closed_{false};  // read by every send
  // Written by the receiver when it parks; awaited_ read by every send.
  alignas(64) std::atomic<Slot*> awaited_{nullptr};
  std::atomic<uint32_t> wait_{kIdle};
  Waker waker_;  // set once by the receiver before it first waits
};

}  // namespace detail

template <class T>
class Sender {
 public:
  static constexpr std::string_view kDebugText = "actor::Sender(...)";

  Sender(const Sender& o) : state_(o.state_) {
    if (state_) state_->senders_.fetch_add(1, std::memory_order_relaxed);
  }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() {
    if (state_) state_->drop_sender();
  }

  // Queues the message with the calling thread's current span, or hands both
  // back when the inbox is closed.
  std::expected<void, Envelope<T>> send(T message) const {
    Envelope<T> env{log::Span::current(), std::move(message)};
    if (!state_ || state_->closed_.load(std::memory_order_acquire)) return std::unexpected(std::move(env));
    state_->push(std::move(env));
    return {};
  }
  void send_and_forget(T message) const { (void)send(std::move(message)); }

  bool is_closed() const { return !state_ || state_->closed_.load(std::memory_order_acquire); }
  // Whether two senders feed the same inbox.
  bool same_channel(const Sender& o) const { return state_ == o.state_; }
  std::string_view debug_text() const { return kDebugText; }

 private:
  friend std::pair<Sender<T>, Receiver<T>> channel<T>();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  enum class Status { Ready, Pending, Closed };
  struct Poll {
    Status status;
    std::optional<Envelope<T>> item;
  };

  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    state_ = std::move(o.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The next pair if one is queued (never waits). A sender between claiming
  // the next slot and writing it gets the moment's backoff that poll() gives
  // it; one preempted there leaves its pair, and every pair behind it, to a
  // later call: to wait for it, poll() (it parks, and that sender's write
  // wakes the receiver) or recv().
  std::optional<Envelope<T>> try_recv() {
    std::optional<Envelope<T>> out;
    if (state_ && state_->pop(out) == State::Pop::Busy && writer_finishes_soon()) state_->pop(out);
    return out;
  }

  // Blocks until a pair arrives; none once the channel is closed and empty.
  std::optional<Envelope<T>> recv() {
    if (!state_) return std::nullopt;
    std::optional<Envelope<T>> out;
    while (true) {
      if (state_->take(out)) return out;
      // A short spin reading only the next slot, which its sender writes
      // anyway: under load the next message is usually moments away.
      for (int i = 0; i < kSpins && !state_->head_ready() && !state_->closed_.load(std::memory_order_relaxed); ++i)
        detail::cpu_relax();
      auto p = poll();
      if (p.status == Status::Ready) return std::move(p.item);
      if (p.status == Status::Closed) return std::nullopt;
      state_->sleep_until_woken();
    }
  }

  // The run-loop form: Ready with a pair, Closed at the end, or Pending after
  // parking, to be woken (through the waker when one is set) by the write of
  // the next pair or by the close. A sender between claiming the next slot
  // and writing it gets a moment's backoff, then the receiver parks for it
  // like for any other (it may have been preempted there).
  Poll poll() {
    if (!state_) return {Status::Closed, std::nullopt};
    std::optional<Envelope<T>> out;
    while (true) {
      auto r = state_->pop(out);
      if (r == State::Pop::Item) return {Status::Ready, std::move(out)};
      if (r == State::Pop::Busy && writer_finishes_soon()) continue;
      if (!state_->park()) continue;
      if (!state_->closed_.load(std::memory_order_seq_cst)) return {Status::Pending, std::nullopt};
      // Every send finished before the close, so all of them are visible.
      state_->wait_.store(State::kIdle, std::memory_order_seq_cst);
      if (state_->pop(out) == State::Pop::Item) return {Status::Ready, std::move(out)};
      return {Status::Closed, std::nullopt};
    }
  }

  // The waker that poll() registers. Set it once, before polling (setting
  // the same waker again is harmless).
  void set_waker(Waker w) {
    if (state_ && !(state_->waker_ == w)) state_->waker_ = std::move(w);
  }

  // Closed and drained (no sender left, nothing queued).
  bool is_closed() const {
    return !state_ || (state_->closed_.load(std::memory_order_seq_cst) && !state_->maybe_nonempty());
  }

 private:
  using State = detail::ChannelState<T>;
  static constexpr int kSpins = 200;
  static constexpr int kWriterSteps = 6;  // up to 63 pauses in all

  bool writer_finishes_soon() {
    detail::Backoff backoff;
    for (int i = 0; i < kWriterSteps; ++i) {
      if (state_->head_ready()) return true;
      backoff.spin();
    }
    return state_->head_ready();
  }
  friend std::pair<Sender<T>, Receiver<T>> channel<T>();
  explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}

  void close() {
    if (!state_) return;
    state_->closed_.store(true, std::memory_order_seq_cst);
    std::optional<Envelope<T>> out;
    while (state_->pop(out) == State::Pop::Item) out.reset();
    state_.reset();
  }

  std::shared_ptr<State> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

// A receiver served by a run loop: `on_message` runs on the loop's thread for
// each message, inside the message's span; `on_closed` once, after the last
// message, when every sender has gone. Destroying the source (also from
// inside a handler) stops the calls and drops the receiver.
template <class T>
class ReceiverSource {
 public:
  using Handler = std::function<void(T)>;

  static std::unique_ptr<ReceiverSource> attach(RunLoop& loop, Receiver<T> rx, Handler on_message,
                                                std::function<void()> on_closed = {}) {
    std::unique_ptr<ReceiverSource> src(
        new ReceiverSource(loop, std::move(rx), std::move(on_message), std::move(on_closed)));
    ReceiverSource* self = src.get();
    self->waker_ = loop.add_source([self] { self->perform(); });
    self->rx_.set_waker(self->waker_);
    self->waker_.wake();  // handle what is already queued
    return src;
  }
  ~ReceiverSource() {
    *alive_ = false;
    loop_.remove_source(waker_);
  }
  ReceiverSource(const ReceiverSource&) = delete;
  ReceiverSource& operator=(const ReceiverSource&) = delete;

 private:
  // Messages handled per pass before other sources get their turn.
  static constexpr int kBatch = 256;

  ReceiverSource(RunLoop& loop, Receiver<T> rx, Handler on_message, std::function<void()> on_closed)
      : loop_(loop),
        rx_(std::move(rx)),
        handlers_(std::make_shared<Handlers>(Handlers{std::move(on_message), std::move(on_closed)})) {}

  struct Handlers {
    Handler on_message;
    std::function<void()> on_closed;
  };

  void perform() {
    // Held here so that a handler may destroy this source.
    auto alive = alive_;
    auto handlers = handlers_;
    for (int i = 0; i < kBatch; ++i) {
      auto p = rx_.poll();
      if (p.status == Receiver<T>::Status::Pending) return;
      if (p.status == Receiver<T>::Status::Closed) {
        if (!closed_reported_) {
          closed_reported_ = true;
          if (handlers->on_closed) handlers->on_closed();
        }
        return;
      }
      {
        auto entered = p.item->span.enter();
        handlers->on_message(std::move(p.item->message));
      }
      if (!*alive) return;
    }
    waker_.wake();
  }

  RunLoop& loop_;
  Receiver<T> rx_;
  std::shared_ptr<Handlers> handlers_;
  Waker waker_;
  bool closed_reported_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora
