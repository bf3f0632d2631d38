// The device's displays as input targets, and the default choice among them.
#include <gtest/gtest.h>

#include "bridge/remote_target.hpp"

namespace remote_target_test {
using namespace velmora::share;
using velmora::share::protocol::DisplayInfo;

namespace {

DisplayInfo display(uint32_t id, uint8_t type, std::string name = "Built-in", std::string uniqueId = "local:0",
                    uint32_t flags = 0) {
  return {id, type, flags, 1, 1080, 2400, 420, 1, std::move(name), std::move(uniqueId), 0};
}

RemoteTarget target(uint32_t id, RemoteTargetKind kind, std::string name = "d", std::string uniqueId = "local:0") {
  return {RemoteTargetID{id}, std::move(name), kind, RemoteTargetAvailability::available, 0, 0, 0, 0,
          std::move(uniqueId)};
}

}  // namespace

TEST(RemoteTargetCatalog, NormalizeClassifiesEachDisplay) {
  struct Row {
    DisplayInfo info;
    RemoteTargetKind kind;
  } rows[] = {
      {display(0, 0), RemoteTargetKind::unknown},   {display(0, 1), RemoteTargetKind::phone},
      {display(0, 2), RemoteTargetKind::external},  {display(0, 3), RemoteTargetKind::unknown},
      {display(0, 4), RemoteTargetKind::virtual_},  {display(0, 5), RemoteTargetKind::unknown},
      {display(0, 6), RemoteTargetKind::unknown},   {display(0, 7), RemoteTargetKind::external},
      {display(0, 8), RemoteTargetKind::unknown},   {display(0, 4, "x", "y", 0x40), RemoteTargetKind::external},
      {display(0, 1, "dEsKtOp"), RemoteTargetKind::external},
      {display(0, 1, "x", "virtual:9,DESKTOP"), RemoteTargetKind::external},
  };
  for (const auto& r : rows) {
    const RemoteTarget t = RemoteTargetCatalog::normalize(r.info);
    EXPECT_EQ(t.kind, r.kind) << int(r.info.type) << " " << r.info.name;
    EXPECT_EQ(t.availability, RemoteTargetAvailability::available);
  }
  const auto list = RemoteTargetCatalog::normalize(std::vector<DisplayInfo>{display(5, 1, "Phone", "local:5")});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (RemoteTarget{RemoteTargetID{5}, "Phone", RemoteTargetKind::phone,
                                   RemoteTargetAvailability::available, 1080, 2400, 420, 1, "local:5"}));
  EXPECT_EQ(remoteTargetKind("virtual"), RemoteTargetKind::virtual_);
  EXPECT_EQ(rawValue(RemoteTargetKind::virtual_), "virtual");
  EXPECT_EQ(remoteTargetKind("Phone"), std::nullopt);
  EXPECT_EQ(remoteTargetAvailability("unavailable"), RemoteTargetAvailability::unavailable);
  EXPECT_EQ(remoteTargetAvailability("gone"), std::nullopt);
}

TEST(RemoteTargetCatalog, PreferredFollowsOverrideThenDesktopThenExternalThenFirst) {
  const std::vector<RemoteTarget> desktopFirst = {target(1, RemoteTargetKind::external, "Desktop"),
                                                  target(3, RemoteTargetKind::phone)};
  const std::vector<RemoteTarget> phoneThenExternals = {target(0, RemoteTargetKind::phone),
                                                        target(4, RemoteTargetKind::external),
                                                        target(5, RemoteTargetKind::external)};
  const std::vector<RemoteTarget> externalThenDesktopId = {target(2, RemoteTargetKind::external),
                                                           target(6, RemoteTargetKind::phone, "x", "v:1,Desktop")};
  const std::vector<RemoteTarget> oneVirtual = {target(8, RemoteTargetKind::virtual_)};
  struct Row {
    const std::vector<RemoteTarget>* in;
    std::optional<int64_t> override;
    std::optional<uint32_t> chosen;
  } rows[] = {
      {&desktopFirst, 3, 3},
      {&desktopFirst, 9, 1},
      {&desktopFirst, -1, 1},
      {&desktopFirst, 4294967296, 1},
      {&desktopFirst, std::nullopt, 1},
      {&phoneThenExternals, std::nullopt, 4},
      {&externalThenDesktopId, std::nullopt, 6},
      {&oneVirtual, std::nullopt, 8},
  };
  for (const auto& r : rows) {
    auto chosen = RemoteTargetCatalog::preferred(*r.in, r.override);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id.rawValue, *r.chosen) << r.override.value_or(-99);
  }
  EXPECT_EQ(RemoteTargetCatalog::preferred({}, 0), std::nullopt);
}
}  // namespace remote_target_test
