// The toolkit's application takes the loop current where it is first used as
// its main loop. Made here, before any test, it takes the main thread's
// lasting loop, not the private loop of whichever test touches it first
// (a loop gone when that test ends, whose later use would be a use after free).
#include <gtest/gtest.h>

#include "platform/ui/application.hpp"
#include "velmora/run_loop.hpp"

namespace {

class ApplicationOnTheLastingLoop : public ::testing::Environment {
 public:
  void SetUp() override { velmora::ui::Application::shared().setMainLoop(velmora::RunLoop::lasting()); }
};

[[maybe_unused]] const ::testing::Environment* const kApplication =
    ::testing::AddGlobalTestEnvironment(new ApplicationOnTheLastingLoop);

}  // namespace
