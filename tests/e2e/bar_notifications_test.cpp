// VelmoraBar asks for permission to show system notifications at start: a
// scenario that denies it gets the bar's notice, an undecided user keeps the
// prompt waiting until the decision comes through the control socket.
#include <chrono>

#include "bar_e2e.hpp"

namespace bar_notifications_test {

namespace {

using namespace std::chrono_literals;

constexpr const char* kDeniedNotice = "ATTENTION: 시스템 알림 권한 거부";

class BarNotificationsE2E : public BarE2E {
 protected:
  void scenario(const char* permission) {
    std::ofstream(dir / "desk.json", std::ios::trunc)
        << R"({"displays":[{"id":1,"bounds":[0,0,1512,982]}],"permissions":{"notifications":")" << permission
        << R"("}})";
  }
  // The permission and the prompts waiting, as the bar's desktop has them.
  std::pair<std::string, double> permission(pid_t pid) const {
    json::Value v = ask(pid, R"({"id":1,"cmd":"permissions"})");
    const json::Value* state = v.find("notifications");
    const json::Value* waiting = v.find("notificationRequestsWaiting");
    return {state ? state->as_string() : "", waiting ? waiting->as_double() : -1};
  }
};

TEST_F(BarNotificationsE2E, ADeniedPermissionIsToldAtStart) {
  scenario("denied");
  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 30s)) << err();
  EXPECT_TRUE(eventually([&] { return err().find(kDeniedNotice) != std::string::npos; }, 10s)) << err();
}

TEST_F(BarNotificationsE2E, AnUndecidedUserIsAskedUntilTheyDecide) {
  scenario("undetermined");
  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 30s)) << err();
  EXPECT_TRUE(eventually([&] { return permission(bar.pid()).second == 1; }, 10s));
  EXPECT_EQ(permission(bar.pid()).first, "undetermined");
  EXPECT_EQ(err().find(kDeniedNotice), std::string::npos);
  EXPECT_EQ(json::write(*ask(bar.pid(), R"({"id":2,"cmd":"set_permissions","notifications":"denied"})").find("ok")),
            "true");
  EXPECT_TRUE(eventually([&] { return err().find(kDeniedNotice) != std::string::npos; }, 10s)) << err();
  EXPECT_EQ(permission(bar.pid()), (std::pair<std::string, double>{"denied", 0}));
}

}  // namespace

}  // namespace bar_notifications_test
