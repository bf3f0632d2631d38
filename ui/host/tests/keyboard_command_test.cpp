// keyboard_control through the command table: its argument, and its answers
// before the module exists and after a failed setup.
#include <gtest/gtest.h>

#include "command_caller.hpp"
#include "desktop/desktop_settings.hpp"
#include "keyboard/keyboard_module.hpp"
#include "platform/shell_web.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora_ui::keyboard {
namespace keyboard_command_test {
namespace {

namespace shell = velmora::shell;
namespace json = velmora::json;

class KeyboardCommandTest : public ::testing::Test, protected velmora_ui::testing::CommandCaller {
 protected:
  velmora::testing::TempDir tmp;
  velmora::testing::ScopedEnv env{"VELMORA_SUPPORT_DIR", tmp.path().c_str()};
};

TEST_F(KeyboardCommandTest, AnswersBeforeTheModuleAndRefusesMalformedInput) {
  struct Case {
    const char* body;
    const char* error_part;
  };
  const Case cases[] = {
      {R"({"input":{"operation":"status"}})", kNotReadyText},
      {R"({"input":["status",null,null,null]})", kNotReadyText},
      {R"({"input":{"operation":"status","other":1}})", kNotReadyText},
      {R"({"input":{"text":"x"}})", "invalid args `input` for command `keyboard_control`: missing field `operation`"},
      {R"({"input":{"operation":"status","operation":"read"}})", "duplicate field `operation`"},
      {R"({"input":{"operation":5}})", "invalid args `input`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = call("keyboard_control", c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, shell::ReplyKind::error);
    EXPECT_NE(r->json.find(c.error_part), std::string::npos) << r->json;
  }
}

TEST_F(KeyboardCommandTest, AFailedSetupStillAnswersAndSavesTheStartupPreference) {
  app->manage(std::make_shared<KeyboardSetupFailure>(KeyboardSetupFailure{"HOME unavailable"}));
  auto status = call("keyboard_control", R"({"input":{"operation":"status"}})");
  ASSERT_TRUE(status);
  std::string expected =
      R"({"response":{"ok":false,"error":"HOME unavailable","status":{"state":"failed","enabled":false,)"
      R"("config_valid":false,"supported":true,"unsupported":false,)"
      R"("permissions":{"accessibility":false,"input_monitoring":false},"blocked_reason":"",)"
      R"("error":"HOME unavailable","enable_on_launch":true}},"path":")";
  expected.append((tmp.path() / "keyboard/keymap.toml").string()).append(R"(","text":null})");
  EXPECT_EQ(status->json, expected);
  auto missing = call("keyboard_control", R"({"input":{"operation":"set-startup"}})");
  EXPECT_EQ(missing->json, shell::json_quote("enabled required"));
  auto saved = call("keyboard_control", R"({"input":{"operation":"set-startup","enabled":false}})");
  ASSERT_EQ(saved->kind, shell::ReplyKind::ok) << saved->json;
  auto out = json::parse(saved->json);
  EXPECT_TRUE(out->find("response")->find("ok")->as_bool());
  EXPECT_FALSE(out->find("response")->find("status")->find("enable_on_launch")->as_bool());
  EXPECT_FALSE(desktop::read_settings_at(tmp.path()).keyboardEnabledOnLaunch);
}

}  // namespace
}  // namespace keyboard_command_test
}  // namespace velmora_ui::keyboard
