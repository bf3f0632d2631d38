// The menu-bar actor: bursts of snapshots drawn once after the debounce,
// equal snapshots skipped, configuration changes handled at once (managed
// mode included), and what each menu action sends where.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "actor/menu_bar/menu.hpp"
#include "common/default_config.hpp"
#include "menu_bar_support.hpp"
#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace menu_bar_actor_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarn_protocol::LayoutCommand;
using quarn_protocol::LayoutMode;
using quarn_protocol::ReactorCommand;
using quarn_protocol::RestoreScope;
using quarn_protocol::RestoreSource;
using quarn_wm::actor::menu_bar::Menu;
using quarn_wm::actor::menu_bar::MenuUpdate;
using quarn_wm::model::CGRect;
using quarn_wm::testing::display;
using quarn_wm::testing::workspace;
using quarn_wm::ui::menu_bar::MenuAction;
using ReactorEvent = quarn_wm::actor::reactor::Event;

// Sets an environment variable for the length of a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

quarn_wm::config::Config config_with_menu_bar(bool enabled, const fs::path& folder = "/nonexistent") {
  auto c = quarn_wm::config::Config::parse(quarn_wm::config::default_config_text());
  EXPECT_TRUE(c);
  c->settings.ui.menu_bar.enabled = enabled;
  c->settings.ui.menu_bar.layout_folder = folder;
  return *c;
}

MenuUpdate update(std::string active_name, double width = 400) {
  MenuUpdate u;
  u.active_space_managed = true;
  u.displays = {display("A", 1,
                        {workspace("w0", 0, std::move(active_name), true, {CGRect{0, 0, width, 300}}),
                         workspace("w1", 1, "", false)},
                        true)};
  return u;
}

class MenuBarActor : public quarn_wm::testing::MenuBarTest {
 protected:
  std::pair<velmora::Sender<quarn_wm::actor::menu_bar::Event>, velmora::Receiver<quarn_wm::actor::menu_bar::Event>>
      inbox_ = velmora::channel<quarn_wm::actor::menu_bar::Event>();
  std::pair<velmora::Sender<quarn_wm::actor::config::Event>, velmora::Receiver<quarn_wm::actor::config::Event>>
      config_ = velmora::channel<quarn_wm::actor::config::Event>();
  ScopedEnv unmanaged_{"VELMORA_QUARN_MANAGED", std::nullopt};

  std::unique_ptr<Menu> make(bool enabled, const fs::path& folder = "/nonexistent") {
    return std::make_unique<Menu>(config_with_menu_bar(enabled, folder), std::move(inbox_.second), reactor_.first,
                                  config_.first);
  }
  std::vector<quarn_protocol::Command> commands() {
    std::vector<quarn_protocol::Command> out;
    for (auto& e : quarn_wm::testing::drain(reactor_.second))
      if (auto* c = std::get_if<ReactorEvent::Command>(&e.value)) out.push_back(c->command);
    return out;
  }
};

TEST(MenuBarDebounce, ABurstIsDueOnceAWholePeriodAfterItsLastUpdate) {
  velmora::FakeClock clock;
  quarn_wm::actor::menu_bar::Debounce d(clock, 150ms);
  clock.advance(1s);
  EXPECT_FALSE(d.take_tick()) << "nothing waits before the first update";
  EXPECT_FALSE(d.deadline());

  // Two updates 100 ms apart: due 150 ms after the second, not before.
  d.update();
  clock.advance(100ms);
  d.update();
  clock.advance(149ms);
  EXPECT_FALSE(d.take_tick());
  EXPECT_EQ(d.deadline(), clock.monotonic() + 1ms);
  clock.advance(1ms);
  EXPECT_TRUE(d.take_tick());
  EXPECT_FALSE(d.take_tick()) << "one tick a burst";
  EXPECT_FALSE(d.deadline());

  // Updates closer together than the period postpone the tick as long as they come.
  for (int i = 0; i < 5; ++i) {
    d.update();
    clock.advance(140ms);
    EXPECT_FALSE(d.take_tick()) << "update " << i;
  }
  clock.advance(10ms);
  EXPECT_TRUE(d.take_tick());
}

TEST_F(MenuBarActor, TheDebouncerThreadTicksAfterAQuietPeriodAndEndsWhenStoppedOrLetGo) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "let go");
    auto [tick_tx, tick_rx] = velmora::channel<quarn_wm::actor::menu_bar::Tick>();
    std::optional<velmora::Sender<bool>> debouncer = Menu::spawn_debouncer(150ms, std::move(tick_tx));
    debouncer->send_and_forget(false);
    const auto last = std::chrono::steady_clock::now();
    debouncer->send_and_forget(false);
    ASSERT_TRUE(tick_rx.recv());
    EXPECT_GE(std::chrono::steady_clock::now() - last, 150ms);
    // The thread ends (its tick sender goes) without another tick.
    if (stop) debouncer->send_and_forget(true);
    else debouncer.reset();
    EXPECT_FALSE(tick_rx.recv());
  }
}

// The actor running on a thread of its own whose loop is the application's main loop.
class RunningMenu {
 public:
  // The actor is made on its thread, as the toolkit's objects want.
  explicit RunningMenu(std::function<std::unique_ptr<Menu>()> make) {
    std::promise<velmora::RunLoop*> started;
    auto loop_future = started.get_future();
    thread_ = std::thread([this, make, &started]() mutable {
      velmora::RunLoop loop;
      velmora::ui::Application::shared().setMainLoop(loop);
      std::unique_ptr<Menu> m = make();
      menu_ = m.get();
      started.set_value(&loop);
      velmora::Executor::run_with_loop_fn(Menu::run(std::move(m)), [&loop] { loop.run(); });
      menu_ = nullptr;
    });
    loop_ = loop_future.get();
  }
  // The actor ends once every sender of its inbox has gone.
  ~RunningMenu() {
    thread_.join();
    velmora::ui::Application::shared().setMainLoop(velmora::RunLoop::current());
  }
  // Reads the actor's state on its own thread.
  template <class F>
  auto read(F f) {
    std::promise<decltype(f(*menu_))> answer;
    auto got = answer.get_future();
    loop_->post([&] { answer.set_value(f(*menu_)); });
    return got.get();
  }

 private:
  std::thread thread_;
  velmora::RunLoop* loop_ = nullptr;
  Menu* menu_ = nullptr;
};

template <class F>
bool eventually(F f) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (f()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return f();
}

TEST_F(MenuBarActor, BurstsAreDrawnOnceWithTheNewestSnapshot) {
  std::optional<velmora::Sender<quarn_wm::actor::menu_bar::Event>> inbox(std::move(inbox_.first));
  // A burst of two, waiting in the inbox when the actor starts.
  inbox->send_and_forget(update("first"));
  inbox->send_and_forget(update("second"));
  const auto second = std::chrono::steady_clock::now();
  RunningMenu running([&] { return make(true); });
  std::optional<MenuUpdate> first_seen;
  ASSERT_TRUE(eventually([&] {
    first_seen = running.read([](Menu& m) { return m.last_update(); });
    return first_seen.has_value();
  }));
  EXPECT_GE(std::chrono::steady_clock::now() - second, 150ms);
  EXPECT_EQ(*first_seen, update("second"));
  EXPECT_EQ(running.read([](Menu& m) { return m.icon()->workspace_items()[0].item->title(); }), "second (1)");

  // A configuration change between an update and its tick is taken at once;
  // the update still waits for its tick.
  inbox->send_and_forget(update("third"));
  auto changed = config_with_menu_bar(true);
  changed.settings.ui.menu_bar.display_style = quarn_wm::config::WorkspaceDisplayStyle::Label;
  inbox->send_and_forget(quarn_wm::ui::menu_bar::ConfigUpdated{changed});
  ASSERT_TRUE(eventually([&] {
    return running.read([](Menu& m) {
      return m.config().settings.ui.menu_bar.display_style == quarn_wm::config::WorkspaceDisplayStyle::Label;
    });
  }));
  EXPECT_EQ(running.read([](Menu& m) { return m.icon()->icon_view()->state().height; }), 16);
  EXPECT_EQ(running.read([](Menu& m) { return m.icon()->workspace_items()[0].item->title(); }), "second (1)");
  ASSERT_TRUE(eventually([&] { return running.read([](Menu& m) { return *m.last_update(); }) == update("third"); }));
  EXPECT_EQ(running.read([](Menu& m) { return m.icon()->workspace_items()[0].item->title(); }), "third (1)");
  inbox.reset();
}

// The menu lists one display's workspaces; its workspace items act on that
// display, whichever window holds the focus. Before it has listed any, they
// name none (the focused display's).
TEST_F(MenuBarActor, WorkspaceItemsNameTheDisplayTheMenuLists) {
  auto menu = make(false);
  const auto displays_named = [&] {
    std::vector<std::optional<std::string>> out;
    for (auto& e : quarn_wm::testing::drain(reactor_.second))
      if (auto* c = std::get_if<ReactorEvent::Command>(&e.value)) out.push_back(c->display_uuid);
    return out;
  };
  const MenuAction actions[] = {MenuAction::SetLayout{LayoutMode::stack}, MenuAction::ToggleSpaceActivation{},
                                MenuAction::NextWorkspace{}, MenuAction::PrevWorkspace{},
                                MenuAction::SwitchWorkspace{1}};
  for (const MenuAction& a : actions) menu->handle_action(a);
  EXPECT_EQ(displays_named(), std::vector<std::optional<std::string>>(5, std::nullopt));

  MenuUpdate two;
  two.active_space_managed = true;
  two.displays = {display("A", 1, {workspace("w0", 0, "a", true)}, false),
                  display("B", 2, {workspace("w1", 0, "b", true), workspace("w2", 1, "", false)}, true)};
  menu->refresh(two);
  for (const MenuAction& a : actions) menu->handle_action(a);
  EXPECT_EQ(displays_named(), std::vector<std::optional<std::string>>(5, std::string("B")));
  menu->handle_action(MenuAction::SaveLayout{"/tmp/x.ron"});
  EXPECT_EQ(displays_named(), std::vector<std::optional<std::string>>{std::nullopt}) << "not a workspace item";
}

TEST_F(MenuBarActor, EqualSnapshotsDrawNothing) {
  auto menu = make(true);
  menu->refresh(update("a"));
  const auto hash = menu->last_hash();
  ASSERT_TRUE(hash);
  auto tiling = menu->icon()->menu()->find(std::vector<std::string>{"Tiling"})->item;
  EXPECT_EQ(tiling->state(), velmora::ui::Button::State::on);
  tiling->setState(velmora::ui::Button::State::off);
  menu->refresh(update("a"));  // same hash: the check mark is not written again
  EXPECT_EQ(tiling->state(), velmora::ui::Button::State::off);
  menu->refresh(update("a", 401));
  EXPECT_NE(menu->last_hash(), hash);
  EXPECT_EQ(tiling->state(), velmora::ui::Button::State::on);
}

TEST_F(MenuBarActor, HashFollowsEveryFieldItReads) {
  const MenuUpdate base = update("a");
  std::vector<std::pair<const char*, MenuUpdate>> changed;
  auto with = [&](const char* what, auto f) {
    MenuUpdate u = base;
    f(u);
    changed.emplace_back(what, u);
  };
  with("tiling", [](MenuUpdate& u) { u.active_space_managed = false; });
  with("uuid", [](MenuUpdate& u) { u.displays[0].display_uuid = "B"; });
  with("space", [](MenuUpdate& u) { u.displays[0].space.value = 9; });
  with("active display", [](MenuUpdate& u) { u.displays[0].is_active = false; });
  with("id", [](MenuUpdate& u) { u.displays[0].workspaces[1].id = "x"; });
  with("index", [](MenuUpdate& u) { u.displays[0].workspaces[1].index = 7; });
  with("name", [](MenuUpdate& u) { u.displays[0].workspaces[1].name = "n"; });
  with("mode", [](MenuUpdate& u) { u.displays[0].workspaces[1].layout_mode = "bsp"; });
  with("active", [](MenuUpdate& u) { u.displays[0].workspaces[1].is_active = true; });
  with("count", [](MenuUpdate& u) { u.displays[0].workspaces[1].window_count = 3; });
  with("frame", [](MenuUpdate& u) { u.displays[0].workspaces[0].windows[0].frame.y = -0.0; });
  with("moved", [](MenuUpdate& u) {
    // The same strings split differently between two fields.
    u.displays[0].workspaces[1].id = "w1";
    u.displays[0].workspaces[1].name = "";
    u.displays[0].workspaces[0].id = "w";
    u.displays[0].workspaces[0].name = "0a";
  });
  const auto h = quarn_wm::actor::menu_bar::hash_menu_update(base);
  for (const auto& [what, u] : changed) EXPECT_NE(quarn_wm::actor::menu_bar::hash_menu_update(u), h) << what;
  MenuUpdate titles = base;
  titles.displays[0].workspaces[0].windows[0].title = "not read";
  EXPECT_EQ(quarn_wm::actor::menu_bar::hash_menu_update(titles), h);
}

TEST_F(MenuBarActor, ConfigurationTurnsTheItemOnAndOff) {
  auto menu = make(false);
  EXPECT_FALSE(menu->icon());
  menu->refresh(update("kept"));  // remembered without an item
  EXPECT_FALSE(menu->last_hash());
  menu->handle_action(MenuAction::RefreshLayoutLibrary{});  // nothing to refresh

  // Enabled: the item comes and shows the last snapshot at once.
  menu->handle_config_updated(config_with_menu_bar(true));
  ASSERT_TRUE(menu->icon());
  EXPECT_EQ(menu->icon()->workspace_items().at(0).item->title(), "kept (1)");
  EXPECT_TRUE(menu->icon()->status_item()->isVisible());
  EXPECT_TRUE(menu->last_hash());

  // Disabled: gone; enabled again: a new item with the last snapshot.
  menu->handle_config_updated(config_with_menu_bar(false));
  EXPECT_FALSE(menu->icon());
  EXPECT_TRUE(velmora::ui::StatusBar::system().items().empty());
  menu->handle_config_updated(config_with_menu_bar(true));
  ASSERT_TRUE(menu->icon());
  EXPECT_EQ(menu->icon()->workspace_items().at(0).item->title(), "kept (1)");

  // Managed (the variable present, even empty): no item, and an existing one goes.
  for (const char* value : {"", "1"}) {
    ScopedEnv managed("VELMORA_QUARN_MANAGED", std::string(value));
    menu->handle_config_updated(config_with_menu_bar(true));
    EXPECT_FALSE(menu->icon()) << '"' << value << '"';
    EXPECT_TRUE(velmora::ui::StatusBar::system().items().empty());
  }
}

TEST_F(MenuBarActor, ActionsReachTheReactorAndTheConfigurationActor) {
  velmora::testing::TempDir dir;
  ScopedEnv data("VELMORA_QUARN_DATA_DIR", (dir / "data").string());
  auto menu = make(false);
  using quarn_protocol::Command;
  struct Case {
    MenuAction action;
    Command want;
  } cases[] = {
      {MenuAction::SetLayout{LayoutMode::stack},
       Command{LayoutCommand{LayoutCommand::SetWorkspaceLayout{std::nullopt, LayoutMode::stack}}}},
      {MenuAction::ToggleSpaceActivation{}, Command{ReactorCommand{ReactorCommand::ToggleSpaceActivated{}}}},
      {MenuAction::NextWorkspace{}, Command{LayoutCommand{LayoutCommand::NextWorkspace{std::nullopt}}}},
      {MenuAction::PrevWorkspace{}, Command{LayoutCommand{LayoutCommand::PrevWorkspace{std::nullopt}}}},
      {MenuAction::SwitchWorkspace{3}, Command{LayoutCommand{LayoutCommand::SwitchToWorkspace{3}}}},
      {MenuAction::SaveLayout{"/tmp/x.ron"}, Command{ReactorCommand{ReactorCommand::SaveLayout{"/tmp/x.ron"}}}},
      {MenuAction::SaveMasterFile{}, Command{ReactorCommand{ReactorCommand::SaveLayout{dir / "data" / "layout.ron"}}}},
      {MenuAction::RestoreLayout{"/tmp/y.ron", RestoreScope::space, RestoreSource::saved_active_space},
       Command{ReactorCommand{
           ReactorCommand::RestoreLayout{"/tmp/y.ron", RestoreScope::space, RestoreSource::saved_active_space}}}},
      {MenuAction::RestoreMasterFile{RestoreScope::workspace},
       Command{ReactorCommand{ReactorCommand::RestoreLayout{dir / "data" / "layout.ron", RestoreScope::workspace,
                                                            RestoreSource::current_space}}}},
      {MenuAction::Quit{}, Command{ReactorCommand{ReactorCommand::SaveAndExit{}}}},
  };
  for (const Case& c : cases) {
    menu->handle_action(c.action);
    EXPECT_EQ(commands(), std::vector<Command>{c.want}) << c.action.value.index();
  }

  // The reload is asked for and its answer is not waited for.
  menu->handle_action(MenuAction::ReloadConfig{});
  auto asked = quarn_wm::testing::drain(config_.second);
  ASSERT_EQ(asked.size(), 1u);
  auto* apply = std::get_if<quarn_wm::actor::config::ApplyCommand>(&asked[0].value);
  ASSERT_TRUE(apply);
  EXPECT_TRUE(std::holds_alternative<quarn_protocol::ConfigCommand::ReloadConfig>(apply->command.value));
  EXPECT_TRUE(apply->reply.is_closed());

  // A closed reactor drops the command without a word.
  { auto gone = std::move(reactor_.second); }
  menu->handle_action(MenuAction::Quit{});
}

TEST_F(MenuBarActor, OpenActionsRunTheOpenProgram) {
  velmora::testing::TempDir dir;
  const fs::path bin = dir / "bin", log = dir / "opened";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << log.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  ScopedEnv outside("VELMORA_OUTSIDE_BIN", bin.string());
  ScopedEnv home("HOME", (dir / "home").string());
  auto menu = make(false);
  menu->handle_action(MenuAction::OpenGitHub{});
  menu->handle_action(MenuAction::OpenDocumentation{});
  menu->handle_action(MenuAction::OpenMatrix{});
  menu->handle_action(MenuAction::OpenSponsor{});
  menu->handle_action(MenuAction::OpenConfig{});
  std::set<std::string> want{quarn_wm::actor::menu_bar::kGitHubUrl, quarn_wm::actor::menu_bar::kDocumentationUrl,
                             quarn_wm::actor::menu_bar::kMatrixUrl, quarn_wm::actor::menu_bar::kSponsorUrl,
                             (dir / "home" / ".config" / "quarn" / "config.toml").string()};
  std::set<std::string> got;
  ASSERT_TRUE(eventually([&] {
    got.clear();
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) got.insert(line);
    return got.size() >= want.size();
  }));
  EXPECT_EQ(got, want);
}

TEST_F(MenuBarActor, SavedLayoutJoinsTheLibrary) {
  velmora::testing::TempDir dir;
  std::optional<velmora::Sender<quarn_wm::actor::menu_bar::Event>> inbox(std::move(inbox_.first));
  RunningMenu running([&] { return make(true, dir / "layouts"); });
  auto actions = running.read([](Menu& m) { return m.action_sender(); });
  auto listed = [&] {
    return running.read([](Menu& m) {
      auto sub = m.icon()->menu()->find(std::vector<std::string>{"Saved Layouts", "Restore Workspace"})->item->submenu();
      return sub->items().size();
    });
  };
  EXPECT_EQ(listed(), 3u);
  fs::create_directories(dir / "layouts");
  std::ofstream(dir / "layouts" / "saved.ron") << "x";  // as the reactor will have written it
  actions.send_and_forget(MenuAction::SaveLayout{(dir / "layouts" / "saved.ron").string()});
  EXPECT_TRUE(eventually([&] { return listed() == 5u; }));
  EXPECT_EQ(commands().size(), 1u);
  inbox.reset();
}

TEST_F(MenuBarActor, ALayoutWrittenLateStillJoinsTheLibrary) {
  velmora::testing::TempDir dir;
  fs::create_directories(dir / "layouts");
  const fs::path saved = dir / "layouts" / "late.ron";
  std::optional<velmora::Sender<quarn_wm::actor::menu_bar::Event>> inbox(std::move(inbox_.first));
  RunningMenu running([&] { return make(true, dir / "layouts"); });
  auto actions = running.read([](Menu& m) { return m.action_sender(); });
  auto listed = [&] {
    return running.read([](Menu& m) {
      auto sub = m.icon()->menu()->find(std::vector<std::string>{"Saved Layouts", "Restore Workspace"})->item->submenu();
      return sub->items().size();
    });
  };
  EXPECT_EQ(listed(), 3u);
  // A busy reactor: the file is renamed into place well after the first refresh.
  std::thread reactor([&, rx = std::move(reactor_.second)]() mutable {
    if (!rx.recv()) return;
    std::this_thread::sleep_for(600ms);
    std::ofstream(dir / "layouts" / ".late.tmp") << "x";
    fs::rename(dir / "layouts" / ".late.tmp", saved);
  });
  actions.send_and_forget(MenuAction::SaveLayout{saved.string()});
  EXPECT_TRUE(eventually([&] { return listed() == 5u; }));
  reactor.join();
  inbox.reset();
}

}  // namespace menu_bar_actor_test
