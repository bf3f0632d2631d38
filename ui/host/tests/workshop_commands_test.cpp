// The four workshop rows of the command table, called as the shell calls them.
#include <gtest/gtest.h>

#include "command_caller.hpp"
#include "platform/shell_web.hpp"
#include "test_files.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "workshop/workshop_commands.hpp"
#include "workshop/workshop_discovery.hpp"
#include "workshop/workshop_import.hpp"
#include "workshop_item_fixture.hpp"

namespace velmora_ui {
namespace workshop_commands_test {
namespace {

namespace fs = std::filesystem;
using velmora::shell::json_quote;
using velmora::shell::ReplyKind;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;

struct WorkshopCommands : ::testing::Test {
  TempDir tmp;
  ScopedEnv home{"HOME", (tmp / "home").c_str()};
  ScopedEnv support{"VELMORA_SUPPORT_DIR", (tmp / "support").c_str()};
  testing::CommandCaller caller;

  std::pair<ReplyKind, std::string> call(const char* name, const std::string& body = "{}") {
    auto r = caller.call(name, body);
    EXPECT_TRUE(r) << name;
    return r ? std::pair{r->kind, r->json} : std::pair{ReplyKind::error, std::string()};
  }
  static std::pair<ReplyKind, std::string> error(std::string_view text) { return {ReplyKind::error, json_quote(text)}; }
};

TEST_F(WorkshopCommands, DetectAndPick) {
  EXPECT_EQ(call("detect_steam_workshop_dirs"), std::pair(ReplyKind::ok, std::string("[]")));
  fs::path content = tmp / "home" / workshop::kSteamRoot / workshop::kWorkshopContent;
  fs::create_directories(content);
  EXPECT_EQ(call("detect_steam_workshop_dirs"), std::pair(ReplyKind::ok, "[" + json_quote(content.native()) + "]"));

  caller.app->dialogs().script({std::nullopt, std::nullopt});
  caller.app->dialogs().script({"/chosen/431960", std::nullopt});
  caller.app->dialogs().script({std::nullopt, "no dialog"});
  EXPECT_EQ(call("pick_workshop_folder"), error(commands::workshop_rows::kPickCancelled));
  EXPECT_EQ(call("pick_workshop_folder"), std::pair(ReplyKind::ok, std::string("\"/chosen/431960\"")));
  EXPECT_EQ(call("pick_workshop_folder"), error("no dialog"));
  auto requests = caller.app->dialogs().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].kind, velmora::shell::DialogKind::open_folder);
  EXPECT_TRUE(requests[0].title.empty() && requests[0].filters.empty());
}

TEST_F(WorkshopCommands, ScanAndImportAnswerWithResultsOrTheirTexts) {
  fs::create_directories(tmp / "empty");
  EXPECT_EQ(call("scan_workshop_folder", R"({"path":")" + (tmp / "empty").native() + "\"}"),
            std::pair(ReplyKind::ok, std::string("[]")));
  EXPECT_EQ(call("scan_workshop_folder", R"({"path":")" + (tmp / "gone").native() + "\"}"),
            error(workshop::kScanFolderMissing));

  fs::path item = workshop_fixture::write_item(tmp / "ws/1", R"({"title":"P","type":"web","file":"i.html"})",
                                               {{"i.html", "<html><p>"}});
  auto [kind, id] = call("import_workshop_item", R"({"dirPath":")" + item.native() + "\"}");
  ASSERT_EQ(kind, ReplyKind::ok) << id;
  auto [scan_kind, listed] = call("scan_workshop_folder", R"({"path":")" + (tmp / "ws").native() + "\"}");
  ASSERT_EQ(scan_kind, ReplyKind::ok);
  EXPECT_TRUE(listed.starts_with("[{\"workshopId\":\"1\",")) << listed;
  EXPECT_TRUE(listed.ends_with(",\"importedId\":" + id + "}]")) << listed;

  auto [gone_kind, gone] = call("import_workshop_item", R"({"dirPath":")" + (tmp / "gone").native() + "\"}");
  EXPECT_EQ(gone_kind, ReplyKind::error);
  EXPECT_TRUE(gone.starts_with("\"" + std::string(workshop::import_text::kCanonicalizeFailed))) << gone;
  workshop_fixture::write_item(tmp / "ws/app", R"({"type":"application"})");
  EXPECT_EQ(call("import_workshop_item", R"({"dirPath":")" + (tmp / "ws/app").native() + "\"}"),
            error(workshop::import_text::kApplication));
}

TEST_F(WorkshopCommands, ArgumentsAreReadByTheirCamelCaseNames) {
  const testing::ArgumentCase cases[] = {
      {"import_workshop_item", R"({"dir_path":"/x"})", "dirPath", ""},
      {"scan_workshop_folder", R"({"folder":"/x"})", "path", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.body), error(testing::argument_error_text(c))) << c.command;
  auto [kind, text] = call("scan_workshop_folder", R"({"path":7})");
  EXPECT_EQ(kind, ReplyKind::error);
  EXPECT_NE(text.find("invalid args `path`"), std::string::npos) << text;
}

}  // namespace
}  // namespace workshop_commands_test
}  // namespace velmora_ui
