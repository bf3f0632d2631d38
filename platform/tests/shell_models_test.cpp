#include <atomic>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/shell_dialog.hpp"
#include "platform/shell_login_item.hpp"
#include "platform/shell_menu.hpp"
#include "platform/shell_pool.hpp"
#include "platform/shell_state.hpp"
#include "platform/shell_window.hpp"
#include "velmora/testing/temp_dir.hpp"

using namespace velmora::shell;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;

namespace {

WindowConfig window(std::string label, Size size = {800, 600}, std::optional<Size> min = {},
                    std::optional<Size> max = {}) {
  WindowConfig c;
  c.label = std::move(label);
  c.size = size;
  c.min_size = min;
  c.max_size = max;
  return c;
}

TEST(ShellState, HoldsOneValuePerType) {
  struct A { int v; };
  struct B { int v; };
  StateRegistry reg;
  EXPECT_EQ(reg.try_get<A>(), nullptr);
  EXPECT_TRUE(reg.manage(std::make_shared<A>(A{1})));
  EXPECT_FALSE(reg.manage(std::make_shared<A>(A{2})));
  EXPECT_TRUE(reg.manage(std::make_shared<B>(B{3})));
  EXPECT_EQ(reg.try_get<A>()->v, 1);
  EXPECT_EQ(reg.try_get<B>()->v, 3);
}

TEST(ShellWindow, CloseRequestCanBecomeAHide) {
  WindowSet windows;
  std::vector<std::string> events;
  windows.set_handler([&](Window& w, WindowEvent& e) {
    if (e.kind == WindowEventKind::close_requested && w.label() == "main") {
      e.prevent_close();
      w.hide();
    }
    if (e.kind == WindowEventKind::destroyed) events.push_back("destroyed:" + w.label());
  });
  auto main = windows.create(window("main"));
  auto other = windows.create(window("other"));
  main->focus();
  main->request_close();
  EXPECT_FALSE(main->is_destroyed());
  EXPECT_FALSE(main->is_visible());
  EXPECT_FALSE(main->is_focused());
  EXPECT_EQ(windows.get("main"), main);
  main->show();
  EXPECT_TRUE(main->is_visible());

  other->request_close();
  EXPECT_TRUE(other->is_destroyed());
  EXPECT_EQ(windows.get("other"), nullptr);
  EXPECT_EQ(events, std::vector<std::string>{"destroyed:other"});
}

TEST(ShellWindow, SizeStaysWithinItsLimits) {
  Window w(window("main", {1000, 700}, Size{640, 480}), nullptr);
  EXPECT_EQ(w.size(), (Size{1000, 700}));
  w.set_size({300, 900});
  EXPECT_EQ(w.size(), (Size{640, 900}));
  Window capped(window("c", {50, 50}, Size{100, 100}, Size{200, 150}), nullptr);
  EXPECT_EQ(capped.size(), (Size{100, 100}));
  capped.set_size({500, 500});
  EXPECT_EQ(capped.size(), (Size{200, 150}));
}

TEST(ShellMenu, FindsItemsAndKeepsTheirState) {
  std::vector<MenuRef> menu{
      submenu("Velmora", {system_item(SystemItem::about, "Velmora에 관하여", AboutInfo{"Velmora", "0.1.0"}),
                          separator(), menu_item("app::settings", "설정…", true, "CmdOrCtrl+,")}),
      submenu("윈도우", {menu_item("app::keyboard", "키보드")}, true, kWindowMenuId),
  };
  auto item = find_item(menu, "app::settings");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->accelerator(), "CmdOrCtrl+,");
  EXPECT_EQ(find_item(menu, "app::keyboard")->text(), "키보드");
  EXPECT_EQ(find_item(menu, kWindowMenuId), nullptr);  // a submenu is not an item
  EXPECT_EQ(find_item(menu, "missing"), nullptr);
  item->set_enabled(false);
  item->set_text("다른");
  EXPECT_FALSE(find_item(menu, "app::settings")->enabled());
  EXPECT_EQ(find_item(menu, "app::settings")->text(), "다른");
}

TEST(ShellPool, RunsJobsConcurrentlyAndReportsFailures) {
  WorkerPool pool(4);
  auto ok = pool.spawn_blocking([] { return 42; });
  auto bad = pool.spawn_blocking([]() -> int { throw std::runtime_error("디스크 오류"); });
  EXPECT_EQ(ok.get().value(), 42);
  auto failed = bad.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "디스크 오류");

  // A job blocked on another does not keep the other from running.
  std::promise<void> release;
  auto blocked = pool.spawn_blocking([f = release.get_future().share()] { f.wait(); });
  auto second = pool.spawn_blocking([&] { release.set_value(); });
  EXPECT_TRUE(second.get());
  EXPECT_TRUE(blocked.get());

  pool.shutdown();
  EXPECT_EQ(pool.thread_count(), 0u);
  EXPECT_EQ(pool.spawn_blocking([] { return 1; }).get().error(), kPoolClosedText);
}

TEST(ShellPool, ShutdownFinishesQueuedJobs) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(1);
    for (int i = 0; i < 20; ++i) pool.submit([&] { ++ran; });
  }
  EXPECT_EQ(ran, 20);
}

TEST(ShellLoginItem, WritesAndRemovesTheAutostartEntry) {
  TempDir tmp;
  ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path().c_str());
  LoginItem item("dev.brackmoor.velmora", "Velmora", "/opt/Velmora 1/velmora_ui");
  EXPECT_EQ(item.is_enabled().value(), false);
  ASSERT_TRUE(item.enable());
  auto path = tmp / "autostart/dev.brackmoor.velmora.desktop";
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\nExec=\"/opt/Velmora 1/velmora_ui\"\n"), std::string::npos);
  EXPECT_EQ(item.is_enabled().value(), true);
  ASSERT_TRUE(item.disable());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(item.disable());  // already off
  EXPECT_EQ(item.is_enabled().value(), false);

  LoginItem odd("x", "X", "/a$b/100%\"q\"");
  EXPECT_NE(odd.entry_text().find("Exec=\"/a\\$b/100%%\\\"q\\\"\"\n"), std::string::npos);
}

TEST(ShellDialog, ScriptedAnswersThenAClearError) {
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  Dialogs d;
  d.script({"/tmp/a.mp4", std::nullopt});
  d.script({});
  d.script({std::nullopt, "거부됨"});
  DialogRequest open{DialogKind::open_file, "영상", {{"Video", {"mp4", "mov"}}}, ""};
  EXPECT_EQ(d.show(open).value(), "/tmp/a.mp4");
  EXPECT_EQ(d.show(open).value(), std::nullopt);
  EXPECT_EQ(d.show(open).error(), "거부됨");
  EXPECT_EQ(d.show(open).error(), kNoDialogText);
  EXPECT_EQ(d.requests().size(), 4u);
  EXPECT_EQ(Dialogs::zenity_args(open),
            (std::vector<std::string>{"zenity", "--file-selection", "--title=영상",
                                      "--file-filter=Video | *.mp4 *.mov"}));

  TempDir tmp;
  std::ofstream(tmp / "answers") << "/x/y\n\n!error 안 됨\n";
  Dialogs f;
  ASSERT_TRUE(f.script_from_file(tmp / "answers"));
  EXPECT_EQ(f.show(DialogRequest{DialogKind::save_file, "", {}, ""}).value(), "/x/y");
  EXPECT_EQ(f.show(DialogRequest{DialogKind::open_folder, "", {}, ""}).value(), std::nullopt);
  EXPECT_EQ(f.show({}).error(), "안 됨");
}

}  // namespace

namespace {

TEST(ShellDialog, AsksZenityWhenADisplayIsPresent) {
  TempDir tmp;
  // A stand-in zenity: prints what the test asks for and exits with its code.
  auto fake = tmp / "zenity";
  std::ofstream(fake) << "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\nexit $(cat \"$(dirname \"$0\")/code\")\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", (tmp.path().string() + ":/usr/bin:/bin").c_str());
  ScopedEnv display("DISPLAY", ":99");
  struct Case {
    const char* answer;
    const char* code;
    std::optional<std::string> path;
    bool ok;
  };
  const Case cases[] = {
      {"/home/u/영상.mp4\n", "0", "/home/u/영상.mp4", true},
      {"", "1", std::nullopt, true},
      {"", "5", std::nullopt, false},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.code);
    std::ofstream(tmp / "answer") << cs.answer;
    std::ofstream(tmp / "code") << cs.code;
    Dialogs d;
    auto r = d.show(DialogRequest{DialogKind::open_file, "", {}, ""});
    ASSERT_EQ(r.has_value(), cs.ok) << (r ? "" : r.error());
    if (cs.ok) {
      EXPECT_EQ(*r, cs.path);
    }
  }
  ScopedEnv no_zenity("PATH", "/nonexistent");
  Dialogs d;
  EXPECT_EQ(d.show(DialogRequest{DialogKind::open_folder, "", {}, ""}).error(), kNoDialogText);
}

}  // namespace
