#include "sys/observer.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/desktop.hpp"
#include "sys/main_queue.hpp"
#include "velmora/run_loop.hpp"

namespace quarn_wm::sys::observer {

namespace {

using velmora::platform::AxElement;
using velmora::platform::AxObserver;

velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }

constexpr auto kRetryDelay = std::chrono::milliseconds(10);

[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

// Callbacks queued for the observer's run loop; the source drains them.
// A write of many windows queues several callbacks each, so the drain takes
// all that is queued under one lock and runs it oldest first; a drain nested
// in a callback goes on with the callbacks taken before it.
struct Mailbox {
  std::mutex m;
  std::deque<std::function<void()>> jobs;   // guarded by m
  std::deque<std::function<void()>> taken;  // the loop's thread only
  void drain() {
    while (true) {
      if (taken.empty()) {
        std::lock_guard lock(m);
        if (jobs.empty()) return;
        taken.swap(jobs);
      }
      std::function<void()> job = std::move(taken.front());
      taken.pop_front();
      job();
    }
  }
};

}  // namespace

struct Observer::Inner {
  int32_t pid = 0;
  int kind = 0;
  std::shared_ptr<const PlainCallback> plain;
  std::shared_ptr<const NotificationCallback> named;
  AxObserver system;
  struct Entry {
    AXUIElement element;
    std::shared_ptr<SubscriptionContext> context;
    std::uintptr_t number = 0;
  };
  std::map<std::pair<const void*, std::string_view>, Entry> table;
  // The system is given a number, never reused, rather than the context's
  // address: a subscription removed (its window gone) takes its context with
  // it, and a notification the system queued before the removal finds no
  // number here and is dropped, instead of reaching freed memory.
  std::unordered_map<std::uintptr_t, std::shared_ptr<SubscriptionContext>> by_number;
  std::uintptr_t next_number = 1;
  bool borrowed = false;
};

namespace {

using Table = decltype(Observer::Inner::table);

// Drops one subscription: its entry and its number.
void forget(Observer::Inner& in, Table::iterator entry) {
  in.by_number.erase(entry->second.number);
  in.table.erase(entry);
}

void internal_callback(const AXUIElement& element, void* refcon) {
  if (!refcon) return;
  auto* ctx = static_cast<SubscriptionContext*>(refcon);
  if (ctx->kind != 0 || !ctx->plain) return;
  (*ctx->plain)(element, ctx->data);
}

void internal_callback_with_notification(const AXUIElement& element, void* refcon) {
  if (!refcon) return;
  auto* ctx = static_cast<SubscriptionContext*>(refcon);
  if (ctx->kind != 1 || !ctx->with_notification) return;
  (*ctx->with_notification)(element, ctx->notification);
}

}  // namespace

std::expected<Observer, int32_t> Observer::make(int32_t pid, int kind, std::shared_ptr<const PlainCallback> plain,
                                                std::shared_ptr<const NotificationCallback> named) {
  auto inner = std::make_shared<Inner>();
  inner->pid = pid;
  inner->kind = kind;
  inner->plain = std::move(plain);
  inner->named = std::move(named);
  std::weak_ptr<Inner> weak = inner;
  auto trampoline = kind == 0 ? &internal_callback : &internal_callback_with_notification;
  AxObserver system;
  int32_t code = desk().axObserverCreate(
      pid,
      [weak, trampoline](const AxObserver&, const AxElement& element, const std::string&, void* refcon) {
        // Contexts live in the observer's table: nothing to deliver once it
        // is gone, or once the subscription has been removed.
        auto alive = weak.lock();
        if (!alive) return;
        auto it = alive->by_number.find(reinterpret_cast<std::uintptr_t>(refcon));
        if (it == alive->by_number.end()) return;
        const std::shared_ptr<SubscriptionContext> context = it->second;  // the callback may remove it
        trampoline(AXUIElement(element), context.get());
      },
      &system);
  if (code != 0) return std::unexpected(code);
  if (!system) fatal("observer must be non-null");
  inner->system = system;
  // The source joins the calling thread's run loop: every callback runs there.
  // The loop's source owns the mailbox; the desktop's executor only reaches
  // it, since a queued job holds the observer that holds the executor: once
  // the loop has gone, jobs are dropped instead of keeping that ring alive.
  auto mailbox = std::make_shared<Mailbox>();
  velmora::Waker waker = velmora::RunLoop::current().add_source([mailbox] { mailbox->drain(); });
  desk().axObserverSetExecutor(system, [weak_mailbox = std::weak_ptr<Mailbox>(mailbox), waker](std::function<void()> job) {
    auto mailbox = weak_mailbox.lock();
    if (!mailbox) return;
    {
      std::lock_guard lock(mailbox->m);
      mailbox->jobs.push_back(std::move(job));
    }
    waker.wake();
  });
  return Observer(std::move(inner));
}

std::expected<Observer, int32_t> Observer::create(int32_t pid, PlainCallback callback) {
  return make(pid, 0, std::make_shared<const PlainCallback>(std::move(callback)), nullptr);
}

std::expected<Observer, int32_t> Observer::create_with_notification(int32_t pid, NotificationCallback callback) {
  return make(pid, 1, nullptr, std::make_shared<const NotificationCallback>(std::move(callback)));
}

AxResult<void> Observer::add_notification_with_data(const AXUIElement& element, std::string_view notification,
                                                    uint64_t data) {
  Inner& in = *inner_;
  if (in.borrowed) fatal("observer subscription table already borrowed");
  in.borrowed = true;
  auto key = std::pair<const void*, std::string_view>(element.raw().get(), notification);
  auto it = in.table.find(key);
  if (it == in.table.end()) {
    auto ctx = std::make_shared<SubscriptionContext>();
    ctx->kind = in.kind;
    ctx->plain = in.plain;
    ctx->with_notification = in.named;
    ctx->notification = notification;
    const std::uintptr_t number = in.next_number++;
    in.by_number.emplace(number, ctx);
    it = in.table.emplace(key, Inner::Entry{element, std::move(ctx), number}).first;
  }
  it->second.context->data = data;
  void* refcon = reinterpret_cast<void*>(it->second.number);
  in.borrowed = false;

  int32_t code = desk().axObserverAddNotification(in.system, element.raw(), notification, refcon);
  if (code == axuielement::kAXErrorCannotComplete) {
    // The application was busy: one more try shortly, whose result is ignored.
    main_queue::dispatch_after(kRetryDelay, [system = in.system, raw = element.raw(), notification, refcon] {
      (void)desk().axObserverAddNotification(system, raw, notification, refcon);
    });
    return {};
  }
  if (code != 0) return std::unexpected(axuielement::Error::ax(code));
  return {};
}

int32_t Observer::remove_notification(const AXUIElement& element, std::string_view notification) {
  const int32_t code = desk().axObserverRemoveNotification(inner_->system, element.raw(), notification);
  // Removed, the subscription keeps nothing: not its context, nor the element.
  if (auto it = inner_->table.find({element.raw().get(), notification}); it != inner_->table.end()) forget(*inner_, it);
  return code;
}

void Observer::remove_element(const AXUIElement& element) {
  Inner& in = *inner_;
  const void* identity = element.raw().get();
  for (auto it = in.table.lower_bound({identity, std::string_view()}); it != in.table.end() && it->first.first == identity;) {
    (void)desk().axObserverRemoveNotification(in.system, element.raw(), it->first.second);
    auto next = std::next(it);
    forget(in, it);
    it = next;
  }
}

size_t Observer::subscription_count() const { return inner_->table.size(); }
int32_t Observer::pid() const { return inner_->pid; }

}  // namespace quarn_wm::sys::observer
