#pragma once
// Makes a loop the calling thread's current one for a scope's length,
// whatever was current before, and puts that back at its end. For a test on
// the main thread that runs code taking RunLoop::current() on a loop of its
// own (often on a fake clock): a loop made while another is current stays
// apart, and an earlier test in the same process may have left the thread's
// lasting loop current. Scopes end before their loop, in reverse order.
//
//   velmora::RunLoop loop(fake);
//   velmora::testing::CurrentLoop current(loop);
#include "velmora/run_loop.hpp"

namespace velmora::testing {

class CurrentLoop {
 public:
  explicit CurrentLoop(RunLoop& loop);
  ~CurrentLoop();
  CurrentLoop(const CurrentLoop&) = delete;
  CurrentLoop& operator=(const CurrentLoop&) = delete;

 private:
  RunLoop* previous_;
};

}  // namespace velmora::testing
