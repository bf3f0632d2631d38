#include <gtest/gtest.h>

#include "shell/app_context.hpp"
#include "shell/run.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace run_test {
using namespace velmora_ui;
using velmora::Status;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;

namespace {

// Modules that record what start-up and exit do with them.
struct Recorder {
  std::vector<std::string> steps;
  std::string fail_step;  // that setup fails with "boom"
  bool second_instance = false;

  Modules modules() {
    Modules m = default_modules();
    auto rec = [this](std::string s) { steps.push_back(std::move(s)); };
    auto setup = [this, rec](std::string name) {
      return [this, rec, name](shell::App&) -> Status {
        rec(name);
        if (fail_step == name) return velmora::fail("boom");
        return {};
      };
    };
    m.single_instance_setup = [this, rec](shell::App& app) -> velmora::Result<single_instance::Outcome> {
      rec("single_instance");
      if (second_instance) {
        app.exit(0);
        return single_instance::Outcome::other_instance_running;
      }
      return single_instance::Outcome::first_instance;
    };
    m.remove_leftovers = [rec] { rec("leftovers"); };
    m.logging_initialize = [rec](const std::filesystem::path&) { rec("logging"); };
    m.keyboard_lifecycle_initialize = [rec](const std::filesystem::path&) { rec("lifecycle"); };
    m.keyboard_lifecycle_record = [rec](std::string_view e) { rec("record " + std::string(e)); };
    m.log_warn = [rec](std::string_view, std::string_view msg) { rec("warn " + std::string(msg)); };
    m.log_error = [rec](std::string_view, std::string_view msg) { rec("error " + std::string(msg)); };
    m.desktop_setup = [this, rec, setup](shell::App& app) -> Status {
      // The desktop registers the keyboard state the exit flags.
      app.manage(std::make_shared<keyboard::KeyboardModule>());
      return setup("desktop")(app);
    };
    m.keyboard_setup = setup("keyboard");
    m.keyboard_record_setup_failure = [rec](shell::App&, const std::string& e) { rec("keyboard failed: " + e); };
    m.input_sharing_setup = setup("input_sharing");
    m.window_manager_setup = setup("window_manager");
    m.input_sharing_stop = [rec](shell::App& app) {
      auto kb = app.try_state<keyboard::KeyboardModule>();
      rec(std::string("stop input_sharing") + (kb && kb->exiting.load() ? " (keyboard exiting)" : ""));
    };
    m.keyboard_stop = [rec](shell::App&) { rec("stop keyboard"); };
    m.window_manager_stop = [rec](shell::App&) { rec("stop window_manager"); };
    m.desktop_stop_helpers = [rec](shell::App&) { rec("stop helpers"); };
    m.desktop_reopen = [rec](shell::App&) { rec("reopen"); };
    return m;
  }

  // Starts the application, lets `during` act on it once set up, then asks
  // it to exit as SIGTERM or the tray would.
  int run(std::function<void(shell::App&)> during = nullptr) {
    auto configured = configure(modules());
    auto context = app_context::inner({});
    auto app = std::move(*configured->builder.build(context.shell_context()));
    app->post_main([&] {
      if (during) during(*app);
      app->request_exit();
    });
    return app->run(configured->on_run_event);
  }
};

class StartupTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().c_str()};
  ScopedEnv xdg{"XDG_CONFIG_HOME", (home.path() / ".config").c_str()};
  ScopedEnv no_browser{"VELMORA_NO_BROWSER", "1"};
};

TEST_F(StartupTest, SetsUpInOrderAndStopsInTheExitOrder) {
  Recorder r;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(r.run(), 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("VELMORA_UI_URL http://127.0.0.1:", 0), 0u) << out;
  EXPECT_EQ(r.steps, (std::vector<std::string>{
                         "single_instance", "leftovers", "logging", "lifecycle", "desktop", "keyboard", "input_sharing",
                         "window_manager", "record exit_requested", "record app_exit",
                         "stop input_sharing (keyboard exiting)", "stop keyboard", "stop window_manager",
                         "stop helpers"}));
}

TEST_F(StartupTest, ASecondInstanceStopsAfterTheGuardAndPrintsNothing) {
  Recorder r;
  r.second_instance = true;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(r.steps, (std::vector<std::string>{"single_instance", "record exit_requested", "record app_exit",
                                               "stop input_sharing", "stop keyboard", "stop window_manager",
                                               "stop helpers"}));
}

TEST_F(StartupTest, FailuresOfTheLaterModulesDoNotStopStartUp) {
  struct Case {
    const char* step;
    const char* expected;
  };
  const Case cases[] = {
      {"keyboard", "keyboard failed: boom"},
      {"input_sharing", "warn 입력 공유 초기화 실패(무시됨): boom"},
      {"window_manager", "error 창 관리 초기화 실패: boom"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.step);
    Recorder r;
    r.fail_step = cs.step;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(r.run(), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_NE(std::find(r.steps.begin(), r.steps.end(), cs.expected), r.steps.end());
    EXPECT_NE(std::find(r.steps.begin(), r.steps.end(), "window_manager"), r.steps.end());
  }
}

TEST_F(StartupTest, ADesktopFailureEndsStartUpBeforeTheOtherModules) {
  Recorder r;
  r.fail_step = "desktop";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_NE(r.run(), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to setup app: boom\n");
  EXPECT_EQ(r.steps, (std::vector<std::string>{"single_instance", "leftovers", "logging", "lifecycle", "desktop"}));
}

TEST_F(StartupTest, WithoutAHomeThereIsNoLogButStartUpGoesOn) {
  ScopedEnv no_home("HOME", nullptr);
  Recorder r;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(r.run(), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.steps.at(2), "desktop");
}

TEST_F(StartupTest, ClosingTheMainWindowHidesItAndReopenShowsIt) {
  Recorder r;
  bool hidden_after_close = false, destroyed = true;
  ::testing::internal::CaptureStdout();
  r.run([&](shell::App& app) {
    auto main = app.window("main");
    main->request_close();
    hidden_after_close = !main->is_visible();
    destroyed = main->is_destroyed();
    app.reopen();
  });
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(hidden_after_close);
  EXPECT_FALSE(destroyed);
  EXPECT_NE(std::find(r.steps.begin(), r.steps.end(), "reopen"), r.steps.end());
}

TEST_F(StartupTest, RegistersTheLoginItemFacility) {
  Recorder r;
  bool enabled_after = false;
  ::testing::internal::CaptureStdout();
  r.run([&](shell::App& app) {
    auto item = app.login_item();
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->enable());
    enabled_after = item->is_enabled().value_or(false);
  });
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(enabled_after);
  EXPECT_TRUE(std::filesystem::exists(home / ".config/autostart/dev.brackmoor.velmora.desktop"));
}

TEST(AppContext, DescribesTheApplicationAndGrantsThePageThreePermissions) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().c_str());
  ScopedEnv support_env("VELMORA_SUPPORT_DIR", nullptr);
  auto c = app_context::inner(embedded_page());
  EXPECT_EQ(c.identifier, "dev.brackmoor.velmora");
  EXPECT_EQ(c.product_name, "Velmora");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.package_name, "velmora-ui");
  EXPECT_EQ(c.main_window.label, "main");
  EXPECT_EQ(c.main_window.title, "Velmora");
  EXPECT_EQ(c.main_window.size, (shell::Size{1000, 700}));
  EXPECT_EQ(c.main_window.min_size, (shell::Size{640, 480}));
  EXPECT_FALSE(c.main_window.max_size);
  EXPECT_TRUE(c.main_window.title_hidden);
  EXPECT_EQ(c.default_window_icon.size(), 4096u);
  EXPECT_TRUE(c.content_security_policy);
  ASSERT_EQ(c.capabilities.size(), 1u);
  EXPECT_EQ(c.capabilities[0].identifier, "main-events");

  for (const char* allowed : {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|set_theme"}) {
    EXPECT_TRUE(c.allows("main", allowed)) << allowed;
    EXPECT_FALSE(c.allows("second", allowed)) << allowed;
  }
  for (const char* refused : {"plugin:autostart|enable", "plugin:event|emit", "plugin:window|close", "read_active"})
    EXPECT_FALSE(c.allows("main", refused)) << refused;
  EXPECT_EQ(app_context::command_of_permission("autostart:allow-is-enabled"), "plugin:autostart|is_enabled");
  EXPECT_EQ(app_context::command_of_permission("core:window:deny-set-theme"), std::nullopt);

  const std::string library = home.path().string() + "/Library/Application Support/Velmora/library";
  EXPECT_EQ(c.file_scope, (std::vector<std::string>{library + "/**", library + "/*/.velmora-preview.png"}));
  auto sc = c.shell_context();
  ASSERT_EQ(sc.file_roots.size(), 1u);
  EXPECT_EQ(sc.file_roots[0], library);
  {
    // A support folder of its own: the scope is its library and nothing wider.
    ScopedEnv support("VELMORA_SUPPORT_DIR", (home.path() / "elsewhere").c_str());
    const std::string own = (home.path() / "elsewhere" / "library").string();
    EXPECT_EQ(app_context::inner(embedded_page()).file_scope,
              (std::vector<std::string>{own + "/**", own + "/*/.velmora-preview.png"}));
  }
  // The page files are embedded: the placeholder until the web UI is built.
  EXPECT_NE(shell::find_asset(c.assets, "/index.html"), nullptr);
  auto page = shell::brotli_decompress(shell::find_asset(c.assets, "/index.html")->brotli);
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<html"), std::string::npos);
}

TEST(AppContext, IsProducedOnItsOwnThread) {
  auto c = produce_context(embedded_page());
  EXPECT_EQ(c.main_window.label, "main");
}

}  // namespace
}  // namespace run_test
