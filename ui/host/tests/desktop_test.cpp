// The desktop layer: desktop.json and appearance.json byte for byte, the
// lock-screen switch, the display list, the application menu and tray with
// their actions, and the single-instance guard.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "shell/app_context.hpp"
#include "desktop/appearance.hpp"
#include "shell/command_table.hpp"
#include "desktop/desktop_menu.hpp"
#include "desktop/desktop_settings.hpp"
#include "desktop/displays.hpp"
#include "desktop/neighbours.hpp"
#include "platform/shell_web.hpp"
#include "shell/single_instance.hpp"
#include "test_support.hpp"
#include "velmora/testing/descriptors.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace desktop_test {
namespace fs = std::filesystem;
namespace json = velmora::json;
namespace shell = velmora::shell;
using namespace std::chrono_literals;
using namespace velmora_ui;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora_ui::test_support::CaptureLog;
using velmora_ui::test_support::eventually;
using velmora_ui::test_support::read_file;
using velmora_ui::test_support::run_with;
using velmora_ui::test_support::write_file;

namespace {

// The page's event stream of the main window, read as the page would.
class EventStream {
 public:
  explicit EventStream(shell::App& app) {
    const std::string url = app.page_url();  // http://127.0.0.1:<port>/#token=<hex>
    const auto colon = url.rfind(':');
    const auto slash = url.find('/', colon);
    const std::string port = url.substr(colon + 1, slash - colon - 1);
    const std::string token = url.substr(url.find("#token=") + 7);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(std::stoi(port)));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    std::string req = "GET /events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n";
    (void)!::write(fd_, req.data(), req.size());
    wait_for(": connected");
  }
  ~EventStream() { ::close(fd_); }
  // Reads until `text` has arrived; true when it did within the time.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) return false;
      char buf[4096];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      seen_.append(buf, size_t(n));
    }
    return true;
  }
  const std::string& seen() const { return seen_; }

 private:
  int fd_ = -1;
  std::string seen_;
};

class DesktopTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path support = tmp / "support";
  fs::path resources = tmp / "Velmora.app/Contents/Resources";
  ScopedEnv support_env{"VELMORA_SUPPORT_DIR", support.c_str()};
  ScopedEnv home_env{"HOME", (tmp / "home").c_str()};
  ScopedEnv xdg{"XDG_CONFIG_HOME", (tmp / "home/.config").c_str()};
  ScopedEnv no_browser{"VELMORA_NO_BROWSER", "1"};
  velmora::FakeClock clock;
  std::atomic<int> main_shown{0};

  void SetUp() override {
    fs::create_directories(support);
    for (const char* rel : {desktop::kEngineRelativePath, desktop::kBarRelativePath}) {
      fs::create_directories((resources / rel).parent_path());
      fs::create_symlink(::velmora::test_paths::program("velmora_ui_fake_helper"), resources / rel);
    }
  }

  std::unique_ptr<shell::App> make_app(bool with_icon = true) {
    shell::Builder b;
    b.on_window_event([this](shell::Window& w, shell::WindowEvent& e) {
      if (w.label() == "main" && e.kind == shell::WindowEventKind::shown) ++main_shown;
    });
    b.invoke_handler([](shell::App& app, shell::InvokeCall& call) { return commands::handle(app, call); });
    auto ctx = app_context::inner({}).shell_context();
    if (!with_icon) ctx.default_window_icon.clear();
    return std::move(*b.build(ctx));
  }

  desktop::DesktopOptions options() {
    desktop::DesktopOptions o;
    o.helpers.resource_dir = resources;
    o.helpers.clock = &clock;
    o.helpers.stop_timing = {20, 10ms};
    o.helpers.sleep = std::nullopt;
    return o;
  }

  // Calls the command table as the page does and waits for the answer.
  shell::Reply call(shell::App& app, std::string name, std::string body = "{}") {
    auto [r, w] = shell::Responder::create();
    app.deliver({std::move(name), "main", std::move(body), std::move(r)});
    return w.wait();
  }
  // The same, for a table that is not behind a running application.
  shell::Reply call_direct(shell::App& app, std::string name, std::string body = "{}") {
    auto [r, w] = shell::Responder::create();
    shell::InvokeCall c{std::move(name), "main", std::move(body), std::move(r)};
    EXPECT_TRUE(commands::handle(app, c));
    c.responder = shell::Responder();
    return w.wait();
  }
};

// ---- desktop.json ----------------------------------------------------------

TEST_F(DesktopTest, DesktopJsonReadsItsDefaultsAndWarnsOnlyForBadFiles) {
  using desktop::DesktopSettings;
  struct Case {
    const char* text;  // null: no file
    DesktopSettings expected;
    const char* warning_prefix;  // null: nothing logged
  } cases[] = {
      {nullptr, {}, nullptr},
      {R"({"syncLockScreen":true})", {true, true, true, true}, nullptr},
      {R"({"showDockIcon":false,"extra":[1]})", {false, true, true, false}, nullptr},
      {R"({"showDockIcon":"yes","syncLockScreen":true})", {}, desktop::kSettingsParseFailedPrefix},
      {R"({"showDockIcon":false,"showDockIcon":false})", {}, desktop::kSettingsParseFailedPrefix},
      {"[true,true,true,true]", {}, desktop::kSettingsParseFailedPrefix},
      {"{", {}, desktop::kSettingsParseFailedPrefix},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(none)");
    fs::remove(support / "desktop.json");
    if (c.text) write_file(support / "desktop.json", c.text);
    CaptureLog log;
    EXPECT_EQ(desktop::read_settings_at(support), c.expected);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), c.warning_prefix ? 1u : 0u);
    if (c.warning_prefix) {
      EXPECT_TRUE(lines[0].starts_with(c.warning_prefix)) << lines[0];
    }
  }
  // A file that cannot be read at all.
  fs::remove(support / "desktop.json");
  fs::create_directory(support / "desktop.json");
  CaptureLog log;
  EXPECT_EQ(desktop::read_settings_at(support), DesktopSettings{});
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with(desktop::kSettingsReadFailedPrefix)) << log.lines()[0];
}

TEST_F(DesktopTest, DesktopSettingsAreWrittenPrettyAndOnlyTheIconSwitchesChangeFromThePage) {
  write_file(support / "desktop.json", R"({"keyboardEnabledOnLaunch":false,"syncLockScreen":true})");
  auto app = make_app();
  ASSERT_TRUE(desktop::setup(*app, options()));
  std::string answer;
  run_with(*app, [&](shell::App& a) {
    auto r = call(a, "set_desktop_settings",
                  R"({"settings":{"showDockIcon":false,"showMenuBarIcon":false,"keyboardEnabledOnLaunch":true,"syncLockScreen":false}})");
    answer = r.json;
    desktop::stop_helpers(a);
  });
  EXPECT_EQ(answer, "null");
  EXPECT_EQ(read_file(support / "desktop.json"),
            "{\n  \"showDockIcon\": false,\n  \"showMenuBarIcon\": false,\n  \"keyboardEnabledOnLaunch\": false,\n"
            "  \"syncLockScreen\": true\n}");
  EXPECT_FALSE(app->dock_visible());
  EXPECT_FALSE(app->tray_by_id("velmora")->visible());

  auto fresh = make_app();
  auto read = call_direct(*fresh, "read_desktop_settings");
  EXPECT_EQ(read.json, R"({"showDockIcon":false,"showMenuBarIcon":false,"keyboardEnabledOnLaunch":false,"syncLockScreen":true})");
  auto bad = call_direct(*fresh, "set_desktop_settings", R"({"settings":{"showDockIcon":"yes"}})");
  EXPECT_EQ(bad.kind, shell::ReplyKind::error);
  EXPECT_TRUE(bad.json.starts_with("\"invalid args `settings` for command `set_desktop_settings`: ")) << bad.json;
}

// The page's settings object is refused when it is none or names a key the
// settings do not have (nothing stored); one that leaves a switch out keeps
// that switch as stored.
TEST_F(DesktopTest, SetDesktopSettingsRefusesWhatIsNoSettingsObjectAndKeepsWhatItLeavesOut) {
  const std::string stored =
      "{\n  \"showDockIcon\": false,\n  \"showMenuBarIcon\": false,\n  \"keyboardEnabledOnLaunch\": true,\n"
      "  \"syncLockScreen\": false\n}";
  write_file(support / "desktop.json", stored);
  auto app = make_app();
  const std::string prefix = "\"invalid args `settings` for command `set_desktop_settings`: ";
  struct Case {
    const char* settings;
    const char* error;
  };
  const Case cases[] = {
      {"[]", "invalid type: sequence, expected struct DesktopSettings"},
      {R"({"showDockIcon":true,"showDock":true})", "unknown field `showDock`, expected one of `showDockIcon`, "},
      {R"({"showMenuBarIcon":1})", "expected a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    auto r = call_direct(*app, "set_desktop_settings", std::string(R"({"settings":)") + c.settings + "}");
    EXPECT_EQ(r.kind, shell::ReplyKind::error);
    EXPECT_TRUE(r.json.starts_with(prefix)) << r.json;
    EXPECT_NE(r.json.find(c.error), std::string::npos) << r.json;
    EXPECT_EQ(read_file(support / "desktop.json"), stored);
  }

  ASSERT_TRUE(desktop::setup(*app, options()));
  std::string answer;
  run_with(*app, [&](shell::App& a) {
    answer = call(a, "set_desktop_settings", R"({"settings":{"showMenuBarIcon":true}})").json;
    desktop::stop_helpers(a);
  });
  EXPECT_EQ(answer, "null");
  EXPECT_EQ(read_file(support / "desktop.json"),
            "{\n  \"showDockIcon\": false,\n  \"showMenuBarIcon\": true,\n  \"keyboardEnabledOnLaunch\": true,\n"
            "  \"syncLockScreen\": false\n}");
  EXPECT_FALSE(app->dock_visible());
  EXPECT_TRUE(app->tray_by_id("velmora")->visible());
}

TEST_F(DesktopTest, WritersFailOnABrokenLockAndTheTrayMustExistToApply) {
  {
    auto g = desktop::settings_write_lock().lock();
    g.poison();
  }
  EXPECT_EQ(desktop::update_display_settings_at(support, true, true).error(), "앱 설정 잠금 오류");
  EXPECT_EQ(desktop::set_lock_screen_enabled_at(support, true).error(), "앱 설정 잠금 오류");
  desktop::settings_write_lock().clear_poison();
  EXPECT_FALSE(fs::exists(support / "desktop.json"));

  auto app = make_app();
  EXPECT_EQ(desktop::apply_settings(*app, {}).error(), "메뉴 막대 아이콘을 찾을 수 없습니다");
}

TEST_F(DesktopTest, TheLockScreenSwitchRunsItsTransitionOnlyOnAChange) {
  auto saved = neighbours();
  int restores = 0;
  neighbours().lock_screen_supported = [] { return true; };
  neighbours().lock_screen_restore = [&](const fs::path&) -> velmora::Status {
    ++restores;
    return velmora::fail("store busy");
  };
  auto app = make_app();
  EXPECT_EQ(call_direct(*app, "read_lock_screen_settings").json, R"({"supported":true,"enabled":false})");
  EXPECT_EQ(call_direct(*app, "set_lock_screen_enabled", R"({"enabled":true})").json, "null");
  EXPECT_EQ(call_direct(*app, "read_lock_screen_settings").json, R"({"supported":true,"enabled":true})");
  {
    CaptureLog log;
    EXPECT_EQ(call_direct(*app, "set_lock_screen_enabled", R"({"enabled":false})").json, "null");
    EXPECT_EQ(call_direct(*app, "set_lock_screen_enabled", R"({"enabled":false})").json, "null");
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"잠금 화면 동기화 전환 실패(무시됨): store busy"});
  }
  EXPECT_FALSE(desktop::read_settings_at(support).syncLockScreen);
  neighbours() = saved;
}

// ---- appearance and autostart ------------------------------------------------

TEST_F(DesktopTest, AppearanceIsWrittenCompactAndBadFilesReadAsSystem) {
  auto app = make_app();
  EXPECT_EQ(call_direct(*app, "read_appearance").json, "\"system\"");
  EXPECT_EQ(call_direct(*app, "set_appearance", R"({"mode":"dark"})").json, "null");
  EXPECT_EQ(read_file(support / "appearance.json"), R"({"mode":"dark"})");
  for (const auto& e : fs::directory_iterator(support))
    EXPECT_FALSE(e.path().filename().string().starts_with(".appearance-")) << e.path();
  EXPECT_EQ(call_direct(*app, "read_appearance").json, "\"dark\"");
  auto refused = call_direct(*app, "set_appearance", R"({"mode":"Dark"})");
  EXPECT_EQ(refused.kind, shell::ReplyKind::error);
  EXPECT_EQ(read_file(support / "appearance.json"), R"({"mode":"dark"})");

  struct Case {
    const char* text;
    AppearanceMode mode;
    bool warned;
  } cases[] = {
      {R"({"mode":"light","extra":1})", AppearanceMode::light, false},
      {R"({"mode":"DARK"})", AppearanceMode::system, true},
      {R"({"mode":"sepia"})", AppearanceMode::system, true},
      {R"({"mode":"dark","mode":"light"})", AppearanceMode::system, true},
      {R"({})", AppearanceMode::system, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(support / "appearance.json", c.text);
    CaptureLog log;
    EXPECT_EQ(read_appearance_at(support), c.mode);
    ASSERT_EQ(log.lines().size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_TRUE(log.lines()[0].starts_with(kAppearanceParseFailedPrefix)) << log.lines()[0];
    }
  }
  fs::remove(support / "appearance.json");
  fs::create_directory(support / "appearance.json");
  CaptureLog log;
  EXPECT_EQ(read_appearance_at(support), AppearanceMode::system);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with(kAppearanceReadFailedPrefix));
  // The folder in the way makes the write fail; nothing is left behind.
  EXPECT_FALSE(set_appearance_at(support, AppearanceMode::light));
  for (const auto& e : fs::directory_iterator(support))
    EXPECT_FALSE(e.path().filename().string().starts_with(".appearance-")) << e.path();
}

// Reading the appearance again sees every change of its file, also once
// the file has stood unchanged long enough for a read to be kept: a file
// put in its place by a rename, one written over in place with a text of
// the same length, one removed, and another folder's file.
TEST_F(DesktopTest, AppearanceReadAgainSeesEveryChangeOfItsFile) {
  const fs::path file = support / kAppearanceFileName;
  // Until the file's times are well behind the clock (more than two
  // seconds, the coarsest step of a file system's times).
  auto let_stand = [&] {
    using std::chrono::system_clock;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      const auto changed = system_clock::from_time_t(std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) + 1);
      if (system_clock::now() > changed + std::chrono::milliseconds(2500)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the file's times stayed ahead of the clock";
  };
  write_file(file, R"({"mode":"dark" })");
  write_file(tmp / "other" / kAppearanceFileName, R"({"mode":"light"})");
  let_stand();
  EXPECT_EQ(read_appearance_at(support), AppearanceMode::dark);
  EXPECT_EQ(read_appearance_at(support), AppearanceMode::dark);
  EXPECT_EQ(read_appearance_at(tmp / "other"), AppearanceMode::light);
  EXPECT_EQ(read_appearance_at(support), AppearanceMode::dark);
  {
    // Over the same bytes, as long: only the file's times tell.
    std::fstream in_place(file, std::ios::binary | std::ios::in | std::ios::out);
    in_place << R"({"mode":"light"})";
  }
  EXPECT_EQ(read_appearance_at(support), AppearanceMode::light);

  let_stand();
  EXPECT_EQ(read_appearance_at(support), AppearanceMode::light);
  ASSERT_TRUE(set_appearance_at(support, AppearanceMode::dark));
  EXPECT_EQ(read_appearance_at(support), AppearanceMode::dark);
  EXPECT_EQ(read_appearance_at(support), AppearanceMode::dark);
  fs::remove(file);
  EXPECT_EQ(read_appearance_at(support), AppearanceMode::system);
}

TEST_F(DesktopTest, AutostartGoesThroughTheLoginItem) {
  auto app = make_app();
  EXPECT_EQ(call_direct(*app, "read_autostart").json, shell::json_quote("로그인 항목 기능이 등록되지 않았습니다"));
  app->set_login_item(std::make_shared<shell::LoginItem>("dev.brackmoor.velmora", "Velmora", "/opt/Velmora/velmora_ui"));
  EXPECT_EQ(call_direct(*app, "read_autostart").json, "false");
  EXPECT_EQ(call_direct(*app, "set_autostart", R"({"enabled":true})").json, "null");
  EXPECT_EQ(call_direct(*app, "read_autostart").json, "true");
  EXPECT_TRUE(fs::exists(tmp / "home/.config/autostart/dev.brackmoor.velmora.desktop"));
  EXPECT_EQ(call_direct(*app, "set_autostart", R"({"enabled":false})").json, "null");
  EXPECT_EQ(call_direct(*app, "read_autostart").json, "false");
}

// ---- displays ----------------------------------------------------------------

TEST(Displays, TheMainDisplayComesFirstThenLeftToRightAndTopToBottom) {
  using velmora::platform::DisplaySpec;
  velmora::platform::SimDesktop desk;
  velmora::platform::Scenario sc;
  sc.displays = {
      DisplaySpec{.id = 1, .uuid = "aaaa-1", .bounds = {2000, 0, 1920, 1080}},
      DisplaySpec{.id = 2, .uuid = "BBBB-2", .bounds = {0, 0, 1512.5, 982.4}, .main = true},
      DisplaySpec{.id = 3, .uuid = "CCCC-3", .bounds = {-1440.5, 100, 1440, 900}},
      DisplaySpec{.id = 4, .uuid = "DDDD-4", .bounds = {2000, -1080, 1920, 1080}},
      DisplaySpec{.id = 5, .uuid = "EEEE-5", .bounds = {2000, 0, 800, 600}},
  };
  desk.load(sc);
  auto list = displays::enumerate(desk);
  ASSERT_EQ(list.size(), 5u);
  struct Want {
    const char* id;
    const char* name;
    int32_t x, y;
    uint32_t w, h;
  } want[] = {
      {"BBBB-2", "메인 디스플레이 (1513×982)", 0, 0, 1513, 982},
      {"CCCC-3", "디스플레이 2 (1440×900)", -1441, 100, 1440, 900},
      {"DDDD-4", "디스플레이 3 (1920×1080)", 2000, -1080, 1920, 1080},
      {"AAAA-1", "디스플레이 4 (1920×1080)", 2000, 0, 1920, 1080},
      {"EEEE-5", "디스플레이 5 (800×600)", 2000, 0, 800, 600},
  };
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i], (displays::DisplayInfo{want[i].id, want[i].name, want[i].x, want[i].y, want[i].w, want[i].h,
                                              i == 0, i}));
  }
  const std::string first_json =
      "{\"id\":\"BBBB-2\",\"name\":\"메인 디스플레이 (1513×982)\",\"x\":0,\"y\":0,\"width\":1513,"
      "\"height\":982,\"isMain\":true,\"index\":0}";
  EXPECT_EQ(*velmora::serde::to_json_text(list[0]), first_json);

  desk.failNext("CGDisplayCreateUUIDFromDisplayID", 1);
  EXPECT_EQ(displays::display_identifier(desk, 3), "3");
  desk.failNext("CGGetActiveDisplayList", 1000);
  EXPECT_TRUE(displays::enumerate(desk).empty());
  desk.clearFailures();

  sc.displays.clear();
  for (uint32_t i = 1; i <= 40; ++i) sc.displays.push_back(DisplaySpec{.id = i, .bounds = {double(i) * 100, 0, 100, 100}});
  desk.load(sc);
  EXPECT_EQ(displays::enumerate(desk).size(), 32u);
}

// ---- menu and tray -------------------------------------------------------------

TEST_F(DesktopTest, TheApplicationMenuHasItsFiveSubmenusAndNineActions) {
  auto menu = desktop::app_menu::build();
  std::vector<std::string> titles;
  for (const auto& m : menu) titles.push_back(m->text());
  EXPECT_EQ(titles, (std::vector<std::string>{"Velmora", "파일", "편집", "배경", "윈도우"}));
  EXPECT_EQ(menu[4]->id(), shell::kWindowMenuId);
  // Each submenu as one line: items by id (program's own), label (system) or "-".
  auto line = [](const shell::MenuRef& sub) {
    std::string s;
    for (const auto& item : sub->children()) {
      if (!s.empty()) s += " | ";
      if (item->kind() == shell::MenuNode::Kind::separator) s += "-";
      else if (item->kind() == shell::MenuNode::Kind::system) s += "[" + item->text() + "]";
      else s += item->id() + " " + item->text() + (item->accelerator() ? " " + *item->accelerator() : "");
    }
    return s;
  };
  EXPECT_EQ(line(menu[0]), "[Velmora에 관하여] | - | app::settings 설정… CmdOrCtrl+, | - | [서비스] | - | [Velmora 가리기] | "
                           "[기타 가리기] | [모두 보기] | - | [Velmora 종료]");
  EXPECT_EQ(line(menu[1]), "app::import-video 영상 가져오기… CmdOrCtrl+O | app::import-package 패키지 가져오기… | - | [창 닫기]");
  EXPECT_EQ(line(menu[2]), "[실행 취소] | [다시 실행] | - | [오려두기] | [복사하기] | [붙여넣기] | [전체 선택]");
  EXPECT_EQ(line(menu[3]), "app::library 라이브러리 CmdOrCtrl+1 | app::add 배경 추가 CmdOrCtrl+N | app::refresh 새로고침 "
                           "CmdOrCtrl+R | - | app::toggle-playback 재생 / 일시정지 CmdOrCtrl+Shift+P");
  EXPECT_EQ(line(menu[4]), "app::keyboard 키보드 CmdOrCtrl+2 | app::windows 창 관리 CmdOrCtrl+3 | - | [최소화] | "
                           "[확대 / 축소] | [전체 화면 전환]");
  EXPECT_EQ(menu[0]->children()[0]->about()->name, "Velmora");
  EXPECT_EQ(menu[0]->children()[0]->about()->version, "0.1.0");
}

TEST_F(DesktopTest, MenuActionsBringTheWindowForwardAndReachThePage) {
  auto app = make_app();
  ASSERT_TRUE(desktop::setup(*app, options()));
  auto tray = app->tray_by_id("velmora");
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->config().tooltip, "Velmora");
  EXPECT_FALSE(tray->config().icon_rgba.empty());
  EXPECT_FALSE(tray->config().icon_as_template);
  EXPECT_TRUE(tray->config().menu_on_left_click);
  auto keyboard = shell::find_item(tray->config().menu, "keyboard-toggle");
  EXPECT_EQ(keyboard->text(), "키보드 준비 중…");
  EXPECT_FALSE(keyboard->enabled());

  run_with(*app, [&](shell::App& a) {
    auto main = a.window("main");  // windows exist once the application runs
    ASSERT_TRUE(main);
    EventStream events(a);
    a.run_on_main([&] {
      main->minimize();
      main->hide();
      a.click_menu_item("app::refresh");
    });
    EXPECT_TRUE(events.wait_for("event: velmora-menu\ndata: \"refresh\"")) << events.seen();
    a.run_on_main([&] {
      EXPECT_TRUE(main->is_visible());
      EXPECT_FALSE(main->is_minimized());
      EXPECT_TRUE(main->is_focused());
      a.click_menu_item("app::toggle-playback");
    });
    EXPECT_TRUE(events.wait_for("data: \"toggle-playback\"")) << events.seen();

    // The tray's open shows and focuses but leaves a minimised window minimised.
    a.run_on_main([&] {
      main->hide();
      main->minimize();
      a.click_tray_item("velmora", "open");
      EXPECT_TRUE(main->is_visible());
      EXPECT_TRUE(main->is_focused());
      EXPECT_TRUE(main->is_minimized());
    });
    // Without the keyboard module its item shows the keyboard screen.
    keyboard->set_enabled(true);
    a.run_on_main([&] { a.click_tray_item("velmora", "keyboard-toggle"); });
    EXPECT_TRUE(events.wait_for("data: \"keyboard\"")) << events.seen();
    a.run_on_main([&] { a.click_tray_item("velmora", "quit"); });
  });
  EXPECT_TRUE(app->exiting());
  desktop::stop_helpers(*app);
}

TEST_F(DesktopTest, TheKeyboardItemFollowsTheStatusEvenWhenUpdatedFromTheMainThread) {
  struct Case {
    const char* doc;
    const char* label;
  } cases[] = {
      {R"({"ok":true,"status":{"enabled":true}})", "키보드 일시 정지"},
      {R"({"ok":false,"status":{"enabled":true}})", "키보드 일시 정지"},
      {R"({"ok":true,"status":{"enabled":false,"state":"paused"}})", "키보드 시작"},
      {R"({"ok":false,"status":{"state":"paused"}})", "키보드 설정 확인…"},
      {R"({"ok":true,"status":{"enabled":"true","state":"running"}})", "키보드 설정 확인…"},
      {R"({"ok":"true","status":{"state":"paused"}})", "키보드 설정 확인…"},
      {R"({"ok":true,"status":"paused"})", "키보드 설정 확인…"},
      {R"([])", "키보드 설정 확인…"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop::keyboard_label(*json::parse(c.doc)), c.label) << c.doc;

  auto app = make_app();
  desktop::update_keyboard_tray(*app, *json::parse(cases[0].doc));  // before the tray exists: nothing
  ASSERT_TRUE(desktop::setup(*app, options()));
  auto item = app->try_state<desktop::KeyboardTray>()->item;
  std::string from_main, from_worker;
  run_with(*app, [&](shell::App& a) {
    // The keyboard's setup failure is reported on the main thread: the label
    // changes there at once instead of waiting for the main thread.
    a.run_on_main([&] {
      desktop::update_keyboard_tray(a, *json::parse(R"({"ok":false})"));
      from_main = item->text();
    });
    desktop::update_keyboard_tray(a, *json::parse(cases[2].doc));
    from_worker = item->text();
  });
  EXPECT_EQ(from_main, "키보드 설정 확인…");
  EXPECT_EQ(from_worker, "키보드 시작");
  EXPECT_TRUE(item->enabled());
  desktop::stop_helpers(*app);
}

TEST_F(DesktopTest, SetupFailsWithoutAnIconAfterTheMenuAndStartsNoHelper) {
  auto app = make_app(false);
  EXPECT_EQ(desktop::setup(*app, options()).error(), "앱 아이콘이 없습니다");
  EXPECT_EQ(app->menu().size(), 5u);
  EXPECT_FALSE(app->try_state<desktop::DesktopHelpers>());
  EXPECT_FALSE(fs::exists(resources / (std::string(desktop::kEngineRelativePath) + ".log")));
}

TEST_F(DesktopTest, SetupAppliesDesktopJsonToTheDockAndTray) {
  write_file(support / "desktop.json", R"({"showDockIcon":false,"showMenuBarIcon":false})");
  auto app = make_app();
  ASSERT_TRUE(desktop::setup(*app, options()));
  EXPECT_FALSE(app->dock_visible());
  EXPECT_FALSE(app->tray_by_id("velmora")->visible());
  ASSERT_TRUE(app->try_state<desktop::DesktopHelpers>());
  desktop::stop_helpers(*app);
}

// ---- single instance ---------------------------------------------------------

TEST_F(DesktopTest, ASecondInstanceAsksTheFirstToShowItselfAndExitsWithZero) {
  auto first = make_app();
  auto outcome = single_instance::setup(*first);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, single_instance::Outcome::first_instance);
  struct stat st;
  ASSERT_EQ(::stat((support / "instance.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(fs::exists(support / "instance.sock"));

  run_with(*first, [&](shell::App& a) {
    auto main = a.window("main");
    ASSERT_TRUE(main);
    a.run_on_main([&] { main->hide(); });
    main_shown = 0;
    auto second = make_app();
    auto again = single_instance::setup(*second);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, single_instance::Outcome::other_instance_running);
    EXPECT_TRUE(second->exiting());
    EXPECT_TRUE(eventually([&] { return main_shown.load() == 1; }));
    EXPECT_TRUE(main->is_visible());
  });
  single_instance::release(*first);
  EXPECT_FALSE(fs::exists(support / "instance.sock"));
  EXPECT_TRUE(fs::exists(support / "instance.lock"));
  // Released: the next launch is the first instance again.
  auto next = make_app();
  EXPECT_EQ(single_instance::setup(*next).value(), single_instance::Outcome::first_instance);
  single_instance::release(*next);
}

TEST_F(DesktopTest, OnlyAWholeShowLineInOneReadShowsTheWindow) {
  write_file(support / "instance.sock", "stale");  // left by a crash: replaced
  write_file(support / "instance.lock", "kept");
  auto app = make_app();
  ASSERT_TRUE(single_instance::setup(*app));
  EXPECT_EQ(read_file(support / "instance.lock"), "kept");
  auto send = [&](std::vector<std::string> parts) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (support / "instance.sock").c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    for (size_t i = 0; i < parts.size(); ++i) {
      (void)!::write(fd, parts[i].data(), parts[i].size());
      // The next part is a second read: wait until the app has read this one
      // (nothing of it left unread in the socket).
      if (i + 1 < parts.size()) {
        EXPECT_TRUE(eventually([&] {
          int unread = -1;
          return ::ioctl(fd, SIOCOUTQ, &unread) == 0 && unread == 0;
        }));
      }
    }
    ::close(fd);
  };
  run_with(*app, [&](shell::App&) {
    main_shown = 0;
    send({"show"});
    send({"SHOW\n"});
    send({"show\nshow\n"});
    send({"sh", "ow\n"});
    send({});
    // Connections are served in order: once this one has shown the window,
    // none of the ones before it did.
    send({"show\n"});
    EXPECT_TRUE(eventually([&] { return main_shown.load() >= 1; }));
    EXPECT_EQ(main_shown.load(), 1);
  });
  single_instance::release(*app);
}

// A launch while the first instance has no descriptor left is still heard
// (not left waiting, nor taken as a failure that ends the watching), and the
// guard goes on answering launches after it.
TEST_F(DesktopTest, ALaunchIsHeardWhileTheFirstInstanceHasNoDescriptorLeft) {
  auto app = make_app();
  ASSERT_TRUE(single_instance::setup(*app));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (support / "instance.sock").c_str());
  // The launch's socket is made before the descriptors go; it connects
  // without a new one. Its request is one the guard reads and ignores: the
  // sanitizers of a test build need a descriptor of their own to check the
  // calls that posting "show" to the main thread makes.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool heard = false;
  {
    velmora::testing::NoDescriptorsLeft none;
    ASSERT_GT(none.taken(), 0u);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::write(fd, "hello\n", 6), 6);
    // Read and closed by the guard.
    pollfd p{fd, POLLIN, 0};
    char byte;
    heard = ::poll(&p, 1, 10000) > 0 && ::read(fd, &byte, 1) == 0;
  }
  ::close(fd);
  EXPECT_TRUE(heard) << "left waiting";
  run_with(*app, [&](shell::App& a) {
    auto main = a.window("main");
    ASSERT_TRUE(main);
    a.run_on_main([&] { main->hide(); });
    main_shown = 0;
    auto second = make_app();
    EXPECT_EQ(single_instance::setup(*second).value(), single_instance::Outcome::other_instance_running);
    EXPECT_TRUE(eventually([&] { return main_shown.load() == 1; }));
  });
  single_instance::release(*app);
}

TEST_F(DesktopTest, ASupportFolderTooLongForTheSocketFailsWithAClearText) {
  fs::path deep = tmp / std::string(100, 'd');
  ScopedEnv env("VELMORA_SUPPORT_DIR", deep.c_str());
  auto app = make_app();
  auto r = single_instance::setup(*app);
  ASSERT_FALSE(r);
  const fs::path sock = deep / "instance.sock";
  EXPECT_EQ(r.error(), "지원 폴더 경로가 너무 깁니다: " + sock.string() + " (" + std::to_string(sock.native().size()) +
                           "바이트, Unix 소켓 경로는 107바이트까지 가능합니다)");
}

TEST(SingleInstanceText, AcceptFailuresBackOffAndSayHowLong) {
  std::vector<std::string> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(single_instance::duration_text(single_instance::accept_backoff(i)));
  EXPECT_EQ(waits, (std::vector<std::string>{"100ms", "200ms", "400ms", "800ms", "1.6s", "3.2s", "3.2s", "3.2s"}));
  EXPECT_EQ(single_instance::duration_text(std::chrono::milliseconds(2000)), "2s");
}

}  // namespace
}  // namespace desktop_test
