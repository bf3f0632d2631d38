#include <gtest/gtest.h>

#include <optional>

#include "actor/channel.hpp"

namespace actor_channel_test {
TEST(ActorChannel, CallbackAdapterSendsAndReleasesItsSender) {
  auto [tx, rx] = quarn_wm::actor::channel<int>();
  {
    // A kind outside 1..14 sends nothing, like the accessibility callback.
    auto cb = quarn_wm::actor::sending_callback(std::move(tx), [](int kind) -> std::optional<int> {
      if (kind < 1 || kind > 14) return std::nullopt;
      return kind;
    });
    cb(0);
    cb(3);
    cb(15);
    cb(14);
  }
  std::vector<int> got;
  while (auto env = rx.recv()) got.push_back(env->message);  // ends: the callback's sender went with it
  EXPECT_EQ(got, (std::vector<int>{3, 14}));
}
}  // namespace actor_channel_test
