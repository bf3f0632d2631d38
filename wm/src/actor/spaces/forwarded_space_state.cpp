#include "actor/spaces/forwarded_space_state.hpp"

namespace quarn_wm::actor::spaces {

std::atomic<bool>& churn_active() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace quarn_wm::actor::spaces
