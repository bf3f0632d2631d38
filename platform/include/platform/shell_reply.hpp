#pragma once
// How one call of the page is answered: exactly once, from any thread. The
// transport waits on the other end; a call whose every responder goes away
// unanswered is answered with an error instead of hanging.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace velmora::shell {

enum class ReplyKind { ok, error, forbidden, unauthorized };

struct Reply {
  ReplyKind kind = ReplyKind::error;
  std::string json;  // the result, or the error value, as JSON text
};

inline constexpr const char* kNoAnswerText = "명령이 응답 없이 끝났습니다";

class ReplyWaiter;

class Responder {
 public:
  // A linked pair: the responder for the handler, the waiter for the transport.
  static std::pair<Responder, ReplyWaiter> create();

  Responder() = default;
  // False when the call was already answered (the later answer is dropped).
  bool reply(Reply r) const;
  bool ok(std::string json) const { return reply({ReplyKind::ok, std::move(json)}); }
  bool error(std::string json) const { return reply({ReplyKind::error, std::move(json)}); }
  bool answered() const;
  explicit operator bool() const { return guard_ != nullptr; }

  struct Slot;
  struct Guard;

 private:
  std::shared_ptr<Guard> guard_;
};

class ReplyWaiter {
 public:
  ReplyWaiter() = default;
  // The answer, or nothing when none came within the time.
  std::optional<Reply> wait_for(std::chrono::milliseconds timeout) const;
  Reply wait() const;

 private:
  friend class Responder;
  std::shared_ptr<Responder::Slot> slot_;
};

}  // namespace velmora::shell
