#include <condition_variable>
#include <mutex>

#include "platform/shell_reply.hpp"

namespace velmora::shell {

struct Responder::Slot {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Reply> reply;

  bool set(Reply r) {
    {
      std::lock_guard lk(m);
      if (reply) return false;
      reply = std::move(r);
    }
    cv.notify_all();
    return true;
  }
};

struct Responder::Guard {
  std::shared_ptr<Slot> slot;
  ~Guard() {
    // Quoted by hand: the text is fixed and has nothing to escape.
    slot->set({ReplyKind::error, std::string("\"") + kNoAnswerText + "\""});
  }
};

std::pair<Responder, ReplyWaiter> Responder::create() {
  auto slot = std::make_shared<Slot>();
  Responder r;
  r.guard_ = std::make_shared<Guard>();
  r.guard_->slot = slot;
  ReplyWaiter w;
  w.slot_ = slot;
  return {std::move(r), std::move(w)};
}

bool Responder::reply(Reply r) const {
  if (!guard_) return false;
  return guard_->slot->set(std::move(r));
}

bool Responder::answered() const {
  if (!guard_) return true;
  std::lock_guard lk(guard_->slot->m);
  return guard_->slot->reply.has_value();
}

std::optional<Reply> ReplyWaiter::wait_for(std::chrono::milliseconds timeout) const {
  if (!slot_) return std::nullopt;
  std::unique_lock lk(slot_->m);
  if (!slot_->cv.wait_for(lk, timeout, [&] { return slot_->reply.has_value(); })) return std::nullopt;
  return *slot_->reply;
}

Reply ReplyWaiter::wait() const {
  std::unique_lock lk(slot_->m);
  slot_->cv.wait(lk, [&] { return slot_->reply.has_value(); });
  return *slot_->reply;
}

}  // namespace velmora::shell
