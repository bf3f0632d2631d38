#pragma once
// The reactor in a single-thread cell: the event loop, the raise-manager and
// animation loops and the IPC server's run-loop callback each borrow it for
// one step at a time. Borrows never nest; one that would, or one from
// another thread, is a fault of the caller and ends the process.
//
//   ReactorHandle handle;                          // empty until the run task fills it
//   handle.put(std::move(reactor));
//   { auto r = handle.borrow(); r->process_event(event); }   // released here
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "actor/reactor/reactor.hpp"
#include "velmora/channel.hpp"
#include "velmora/task.hpp"

namespace quarn_wm::actor::reactor {

class ReactorHandle {
  struct Cell {
    std::unique_ptr<Reactor> reactor;
    std::thread::id owner;
    bool borrowed = false;
  };

 public:
  class Borrow {
   public:
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    Borrow(Borrow&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    ~Borrow() {
      if (cell_) cell_->borrowed = false;
    }
    Reactor& operator*() const { return *cell_->reactor; }
    Reactor* operator->() const { return cell_->reactor.get(); }

   private:
    friend class ReactorHandle;
    explicit Borrow(Cell* cell) : cell_(cell) {}
    Cell* cell_;
  };

  ReactorHandle() : cell_(std::make_shared<Cell>()) {}

  // Fills the cell; the calling thread becomes the only one that may borrow.
  void put(std::unique_ptr<Reactor> reactor) {
    cell_->reactor = std::move(reactor);
    cell_->owner = std::this_thread::get_id();
  }
  bool filled() const { return bool(cell_->reactor); }
  bool borrowed() const { return cell_->borrowed; }

  Borrow borrow() const {
    Cell& c = *cell_;
    if (!c.reactor) fail("the reactor cell is empty");
    if (c.owner != std::this_thread::get_id()) fail("the reactor was borrowed from another thread");
    if (c.borrowed) fail("the reactor is already borrowed");
    c.borrowed = true;
    return Borrow(&c);
  }

  bool same_cell(const ReactorHandle& o) const { return cell_ == o.cell_; }

 private:
  [[noreturn]] static void fail(const char* why) {
    std::fprintf(stderr, "reactor handle: %s\n", why);
    std::abort();
  }
  std::shared_ptr<Cell> cell_;
};

// What the reactor thread's run task starts from. The task fills `handle`
// on its first poll, makes the raise manager and the animation manager
// there and runs the three loops until all have finished; tests run it on a
// loop of their own (with a fake clock) and keep a copy of the handle.
struct RunTaskParts {
  std::unique_ptr<Reactor> reactor;
  velmora::Receiver<Event> inbox;
  velmora::Sender<Event> inbox_tx;  // the raise manager's, for its time-outs
  ThreadOptions options;
  ReactorHandle handle;
  // A value here ends the task after the event in hand; none: it runs
  // until all three loops have finished.
  std::optional<velmora::Receiver<std::monostate>> stop = std::nullopt;
};
velmora::Task<void> run_reactor_task(RunTaskParts parts);

}  // namespace quarn_wm::actor::reactor
