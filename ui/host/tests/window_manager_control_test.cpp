// window_manager_control with the fake VelmoraWM on a fake clock: the
// fallback answer without a module, the argument, every operation, the
// checks of a save, and the privacy panes through a recorder standing in for
// /usr/bin/open.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "command_caller.hpp"
#include "test_support.hpp"
#include "velmora/testing/zombies.hpp"
#include "window_manager/window_manager_control.hpp"
#include "wm_fixture.hpp"

namespace window_manager_control_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
namespace wm = velmora_ui::window_manager;
using velmora::testing::ScopedEnv;
using velmora_ui::testing::read_file;
using velmora_ui::testing::write_file;
using velmora_ui::wm_testing::state_of;
using velmora_ui::wm_testing::text_at;
using velmora_ui::wm_testing::WmFixture;

auto* const kNoZombies = velmora::testing::add_no_zombies_check();

constexpr const char* kFallbackJson =
    R"({"response":{"ok":false,"status":{"state":"failed","enabled":false,"ready":false,"config_valid":false,)"
    R"("permissions":{"accessibility":false,"input_monitoring":false},)"
    R"("blocked_reason":"창 관리 엔진을 찾을 수 없습니다"}},"path":"","text":null})";

TEST(WindowManagerControlCommand, WithoutAModuleEveryOperationAnswersTheFallbackAndWritesNothing) {
  velmora::testing::TempDir tmp;
  ScopedEnv support("VELMORA_SUPPORT_DIR", tmp.path().c_str());
  velmora_ui::testing::CommandCaller caller;
  for (const char* input : {R"({"operation":"status"})", R"({"operation":"save","text":"x","expected":""})",
                            R"({"operation":"nonsense"})", R"(["pause",null,null])"}) {
    SCOPED_TRACE(input);
    auto r = caller.call("window_manager_control", std::string("{\"input\":") + input + "}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, velmora::shell::ReplyKind::ok) << r->json;
    EXPECT_EQ(r->json, kFallbackJson);
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  // A malformed input is the shell's argument error.
  struct Case {
    const char* body;
    const char* reason;
  };
  const Case bad[] = {
      {R"({"input":{"text":"x"}})", "missing field `operation`"},
      {R"({"input":{"operation":"read","operation":"status"}})", "duplicate field `operation`"},
      {R"({"input":{"operation":7}})", "invalid type"},
      {R"({"input":["status",null,null,null]})", "invalid length"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.body);
    auto r = caller.call("window_manager_control", c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, velmora::shell::ReplyKind::error);
    EXPECT_NE(r->json.find("invalid args `input` for command `window_manager_control`"), std::string::npos) << r->json;
    EXPECT_NE(r->json.find(c.reason), std::string::npos) << r->json;
  }
}

class WindowManagerControlTest : public WmFixture {
 protected:
  std::unique_ptr<wm::WindowManagerModule> module_;

  void SetUp() override {
    WmFixture::SetUp();
    module_ = std::make_unique<wm::WindowManagerModule>(wm::ModulePaths{status_dir, program, cli}, std::nullopt, true,
                                                        timing(), probe());
  }
  void TearDown() override {
    module_->shutting_down.store(true);
    auto g = module_->runtime.lock();
    module_->stop_owned(*g);
  }
  velmora::Result<wm::ControlOutput> op(const std::string& name, std::optional<std::string> text = std::nullopt,
                                        std::optional<std::string> expected = std::nullopt) {
    return module_->handle({name, std::move(text), std::move(expected)});
  }
  pid_t child_pid() {
    auto g = module_->runtime.lock();
    return g->child ? g->child->pid() : 0;
  }
  std::vector<std::string> hidden_files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(status_dir))
      if (e.path().filename().string().rfind(".tmp", 0) == 0) out.push_back(e.path().filename());
    return out;
  }
};

TEST_F(WindowManagerControlTest, ReadStatusAndUnknownNames) {
  auto read = op("read");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->text, "# managed\n");
  EXPECT_EQ(read->path, config.string());
  EXPECT_EQ(state_of(read->response), "paused") << "starting is allowed: the child is started";
  EXPECT_GT(child_pid(), 0);
  auto status = op("status");
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->text);
  for (const char* name : {"Status", "READ", "save ", "", "reset"}) {
    SCOPED_TRACE(name);
    auto r = op(name);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), wm::kUnsupportedText);
  }
  module_->shutting_down.store(true);
  EXPECT_EQ(op("status").error(), wm::kExitingText);
  module_->shutting_down.store(false);
  module_->runtime.lock().poison();
  EXPECT_EQ(op("status").error(), wm::kLockBrokenText);
  module_->runtime.clear_poison();
}

TEST_F(WindowManagerControlTest, ASaveIsCheckedAgainstTheEditAndTheEngineThenRestartsTheChild) {
  auto read = op("read");
  ASSERT_TRUE(read);
  const pid_t first = child_pid();
  ASSERT_GT(first, 0);

  struct Refusal {
    const char* name;
    std::optional<std::string> text, expected;
    std::string error;
  };
  const Refusal refusals[] = {
      {"no text", std::nullopt, "# managed\n", wm::kTextRequiredText},
      {"no expected", "# x\n", std::nullopt, wm::kExpectedRequiredText},
      {"262,145 bytes", std::string(262145, '#'), "# managed\n", wm::kTooLargeText},
      {"edited elsewhere", "# x\n", "# something else\n", wm::kChangedElsewhereText},
      {"rejected by the engine", "invalid = 3\n", "# managed\n", "fake: invalid"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    auto r = op("save", c.text, c.expected);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(read_file(config), "# managed\n");
    EXPECT_EQ(child_pid(), first) << "the running child is left alone";
    EXPECT_TRUE(hidden_files().empty());
  }

  const std::string text = "# saved\n" + std::string(262144 - 8, '#');
  // The restarted child reports ready: the answer is the running manager's.
  script(program, ".mode", "status 1 " + std::to_string(now()));
  auto saved = op("save", text, *read->text);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(json::write(*saved->response.find("saved")), "true");
  EXPECT_EQ(state_of(saved->response), "running") << json::write(saved->response);
  EXPECT_EQ(json::write(*saved->response.find("status")->find("enabled")), "true");
  const auto& members = saved->response.as_object().members();
  EXPECT_EQ(members.back().key, "saved") << "at the end of the record";
  EXPECT_EQ(read_file(config), text);
  EXPECT_NE(child_pid(), first) << "restarted with the new text";
  EXPECT_GT(child_pid(), 0);
  EXPECT_EQ(fs::status(config).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(hidden_files().empty());
  EXPECT_FALSE(saved->text);

  auto again = op("save", text, *read->text);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), wm::kChangedElsewhereText);
}

TEST_F(WindowManagerControlTest, EnablePauseAndReload) {
  const fs::path settings = status_dir / wm::kSettingsFileName;
  // Blocked: the switch stays as it was.
  fs::create_directories(proc / "77");
  fs::create_symlink("/opt/quarn", proc / "77" / "exe");
  auto blocked = op("enable");
  ASSERT_TRUE(blocked);
  EXPECT_EQ(state_of(blocked->response), "blocked");
  EXPECT_EQ(text_at(blocked->response, "blocked_reason"), wm::kOtherWindowManagerText);
  EXPECT_FALSE(fs::exists(settings));
  fs::remove_all(proc / "77");

  // After the budget ran out, enable clears the message and the budget.
  {
    auto g = module_->runtime.lock();
    g->error = wm::kBudgetSpentText;
    g->restart_times.assign(5, clock.monotonic());
  }
  auto enabled = op("enable");
  ASSERT_TRUE(enabled);
  EXPECT_EQ(state_of(enabled->response), "paused");
  EXPECT_EQ(read_file(settings), R"({"enabled":true})");
  {
    auto g = module_->runtime.lock();
    EXPECT_FALSE(g->error);
    EXPECT_TRUE(g->restart_times.empty());
    EXPECT_TRUE(g->child);
  }

  // Reload: a rejected file keeps the child; an accepted one restarts it.
  const pid_t first = child_pid();
  write_file(config, "invalid = 4\n");
  auto refused = op("reload");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "fake: invalid");
  EXPECT_EQ(child_pid(), first);
  write_file(config, "# reloaded\n");
  auto reloaded = op("reload");
  ASSERT_TRUE(reloaded) << reloaded.error();
  EXPECT_EQ(reloaded->text, "# reloaded\n");
  EXPECT_NE(child_pid(), first);
  fs::remove(config);
  EXPECT_FALSE(op("reload")) << "a missing file is an error here";
  write_file(config, "# back\n");

  // Pause stops a child that ignores SIGTERM.
  script(program, ".mode", "ignore-term");
  (void)op("reload");
  const pid_t hung = child_pid();
  ASSERT_TRUE(velmora_ui::test_support::eventually([&] { return runs(program, "") >= 3; }));
  auto paused = op("pause");
  ASSERT_TRUE(paused);
  EXPECT_EQ(state_of(paused->response), "paused");
  EXPECT_EQ(read_file(settings), R"({"enabled":false})");
  EXPECT_EQ(child_pid(), 0);
  EXPECT_NE(hung, 0);
  EXPECT_TRUE(got_term(program));
  EXPECT_FALSE(module_->runtime.lock()->enabled);
  (void)op("status");
  EXPECT_EQ(child_pid(), 0) << "paused: nothing starts";
}

TEST_F(WindowManagerControlTest, PrivacyPanesOpenThroughTheOutsideRunner) {
  const fs::path bin = tmp / "bin";
  const fs::path record = tmp / "opened.txt";
  write_file(bin / "open", "#!/bin/sh\necho \"$@\" >> " + record.string() + "\n");
  fs::permissions(bin / "open", fs::perms::owner_all);
  {
    ScopedEnv outside("VELMORA_OUTSIDE_BIN", bin.c_str());
    auto a = op("accessibility");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(child_pid(), 0) << "starting is not allowed here";
    ASSERT_TRUE(op("input-monitoring"));
    EXPECT_EQ(read_file(record),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility\n"
              "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent\n");
  }
  if (!fs::exists("/usr/bin/open")) {
    ScopedEnv outside("VELMORA_OUTSIDE_BIN", (tmp / "empty").c_str());
    auto missing = op("accessibility");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
  }
}

}  // namespace window_manager_control_test
