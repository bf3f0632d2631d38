// The workspace records: what decodes, what fails the whole list, and the
// signature that tells a changed list from an equal one.
#include <gtest/gtest.h>

#include "workspace/workspace_records.hpp"

namespace velmora::bar {
namespace workspace_records_test {

TEST(WorkspaceRecords, DecodeCases) {
  const char* editor = R"({"app_name":"Editor","id":{"pid":501,"idx":7}})";
  auto list = [](const std::string& workspace) { return "[" + workspace + "]"; };
  struct Case {
    std::string what, text;
    std::optional<QuarnWorkspaceList> want;
  } cases[] = {
      {"one active without windows", R"([{"index":0,"name":"1","is_active":true,"windows":[]}])",
       QuarnWorkspaceList{{0, "1", true, {}}}},
      {"extra keys ignored",
       R"([{"index":2,"name":"Web","is_active":false,"windows":[{"app_name":"Editor","id":{"pid":501,"idx":7},"title":"x"}],"layout_mode":"bsp"}])",
       QuarnWorkspaceList{{2, "Web", false, {{"Editor", 501, 7}}}}},
      {"key order free", R"([{"windows":[{"id":{"idx":7,"pid":501},"app_name":"Editor"}],"is_active":true,"name":"A","index":4}])",
       QuarnWorkspaceList{{4, "A", true, {{"Editor", 501, 7}}}}},
      {"a whole float reads as an integer", R"([{"index":1.0,"name":"A","is_active":false,"windows":[]}])",
       QuarnWorkspaceList{{1, "A", false, {}}}},
      {"empty list", "[]", QuarnWorkspaceList{}},
      {"no windows", R"([{"index":0,"name":"1","is_active":true}])", std::nullopt},
      {"window without idx", list(R"({"index":0,"name":"1","is_active":true,"windows":[{"app_name":"E","id":{"pid":1}}]})"),
       std::nullopt},
      {"fractional index", R"([{"index":1.5,"name":"A","is_active":false,"windows":[]}])", std::nullopt},
      {"pid beyond 32 bits",
       list(R"({"index":0,"name":"1","is_active":true,"windows":[{"app_name":"E","id":{"pid":2147483648,"idx":1}}]})"),
       std::nullopt},
      {"index beyond 64 bits", R"([{"index":9223372036854775808,"name":"A","is_active":false,"windows":[]}])",
       std::nullopt},
      {"name not a string", R"([{"index":0,"name":1,"is_active":true,"windows":[]}])", std::nullopt},
      {"is_active not a boolean", R"([{"index":0,"name":"1","is_active":1,"windows":[]}])", std::nullopt},
      {"one bad workspace fails all",
       std::string(R"([{"index":0,"name":"1","is_active":true,"windows":[)") + editor +
           R"(]},{"index":1,"name":"2","is_active":false}])",
       std::nullopt},
      {"not a list", R"({"index":0})", std::nullopt},
      {"not JSON", "[{", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = decodeWorkspaceList(c.text);
    if (!c.want) {
      EXPECT_FALSE(got) << c.what;
      continue;
    }
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(*got, *c.want) << c.what;
  }
}

TEST(WorkspaceRecords, TheWindowServersOwnNumberIsKeptWhenGiven) {
  auto got = decodeWorkspaceList(
      R"([{"index":0,"name":"1","is_active":true,"windows":[
        {"app_name":"A","id":{"pid":1,"idx":3},"window_server_id":4071},
        {"app_name":"B","id":{"pid":2,"idx":4},"window_server_id":null}]}])");
  ASSERT_TRUE(got) << got.error();
  const auto& windows = (*got)[0].windows;
  EXPECT_EQ(windows[0].windowServerID, 3);
  EXPECT_EQ(windows[0].serverNumber(), 4071);
  EXPECT_EQ(windows[1].serverNumber(), 4);
}

TEST(WorkspaceRecords, Signature) {
  const QuarnWorkspaceList list = {{0, "Main", true, {{"Editor", 501, 7}, {"Mail", 612, 9}}}, {1, "Dev", false, {}}};
  EXPECT_EQ(workspaceSignature(list), "0:Main:1:501/7/Editor,612/9/Mail|1:Dev:0:");
  EXPECT_EQ(workspaceSignature({}), "");
}

}  // namespace workspace_records_test
}  // namespace velmora::bar
