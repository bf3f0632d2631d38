// Every run of this binary fails if it leaves a zombie child behind.
#include "velmora/testing/zombies.hpp"

namespace no_zombies_env {
[[maybe_unused]] static auto* const kNoZombies = velmora::testing::add_no_zombies_check();
}  // namespace no_zombies_env
