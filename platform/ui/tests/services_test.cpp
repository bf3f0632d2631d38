// The desktop services the toolkit offers: notification centres, the
// appearance, Reduce Motion and user defaults (from the scenario and the
// control socket), the glass class, the window list, the workspace, menus
// and status items, panels and alerts.
#include <gtest/gtest.h>

#include <thread>

#include "control_client.hpp"
#include "platform/desktop_scenario.hpp"
#include "platform/desktop_settings.hpp"
#include "platform/shell_dialog.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/notification.hpp"
#include "platform/ui/settings.hpp"
#include "platform/ui/window.hpp"
#include "platform/ui/window_list.hpp"
#include "platform/ui/workspace.hpp"

namespace velmora::ui {
namespace {

using testing::ControlTest;

class ServicesTest : public ControlTest {
 protected:
  void TearDown() override {
    resetMenusForTesting();
    clearWindowInfoOverrides();
    for (auto* c : {&NotificationCenter::defaultCenter(), &NotificationCenter::distributedCenter(),
                    &NotificationCenter::workspaceCenter()})
      c->removeAllObservers();
    ControlTest::TearDown();
  }
};

// ---- notification centres ----

TEST_F(ServicesTest, ObserversGetTheirNameAndSenderOnTheQueueTheyAskFor) {
  auto& center = NotificationCenter::defaultCenter();
  int sender = 0, stranger = 0;
  std::vector<std::string> got;
  std::thread::id mainThread = std::this_thread::get_id(), ranOn;
  center.addObserver("Tick", &sender, NotificationQueue::main, [&](const Notification& n) {
    ranOn = std::this_thread::get_id();
    got.push_back(n.name + ":" + std::get<std::string>(n.userInfo.at("what")));
  });
  center.addObserver("", nullptr, NotificationQueue::posting, [&](const Notification& n) { got.push_back("any:" + n.name); });
  std::thread poster([&] {
    center.post("Tick", &sender, {{"what", std::string("a")}});
    center.post("Tick", &stranger, {{"what", std::string("b")}});  // another sender: only the catch-all
    center.post("Tock");
  });
  poster.join();
  EXPECT_EQ(got, (std::vector<std::string>{"any:Tick", "any:Tick", "any:Tock"})) << "main-queue ones wait for the loop";
  testing::drain(Application::shared().mainLoop());
  EXPECT_EQ(got.back(), "Tick:a");
  EXPECT_EQ(ranOn, mainThread);
}

TEST_F(ServicesTest, ARemovedObserverIsNotCalledEvenForPostsAlreadyQueued) {
  auto& center = NotificationCenter::defaultCenter();
  int calls = 0;
  uint64_t token = center.addObserver("Tick", nullptr, NotificationQueue::main, [&](const Notification&) { ++calls; });
  uint64_t kept = center.addObserver("Tick", nullptr, NotificationQueue::posting, [&](const Notification&) { ++calls; });
  center.post("Tick");  // queued for the main loop
  center.removeObserver(token);
  testing::drain(Application::shared().mainLoop());
  center.post("Tick");
  EXPECT_EQ(calls, 2) << "only the posting-queue observer";
  center.removeObserver(kept);
  center.post("Tick");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST_F(ServicesTest, DistributedPostsFromTheSocketCarryTheirUserInfo) {
  std::vector<Notification> distributed, workspace;
  NotificationCenter::distributedCenter().addObserver("", nullptr, NotificationQueue::main,
                                                      [&](const Notification& n) { distributed.push_back(n); });
  NotificationCenter::workspaceCenter().addObserver("", nullptr, NotificationQueue::main,
                                                    [&](const Notification& n) { workspace.push_back(n); });
  send(R"({"cmd":"post_notification","name":"com.example.refresh","userInfo":{"count":3,"on":true,"who":"바"}})");
  send(R"({"cmd":"session","action":"lock"})");
  send(R"({"cmd":"launch","pid":777,"name":"Editor"})");
  testing::drain(Application::shared().mainLoop());
  ASSERT_GE(distributed.size(), 2u);
  EXPECT_EQ(distributed[0].name, "com.example.refresh");
  EXPECT_EQ(std::get<int64_t>(distributed[0].userInfo.at("count")), 3);
  EXPECT_EQ(std::get<bool>(distributed[0].userInfo.at("on")), true);
  EXPECT_EQ(std::get<std::string>(distributed[0].userInfo.at("who")), "바");
  EXPECT_EQ(distributed[1].name, "com.apple.screenIsLocked");
  ASSERT_FALSE(workspace.empty());
  EXPECT_EQ(workspace.back().name, "NSWorkspaceDidLaunchApplicationNotification");
  EXPECT_EQ(std::get<int64_t>(workspace.back().userInfo.at("pid")), 777);
  for (const auto& n : distributed) EXPECT_NE(n.name.rfind("NSWorkspace", 0), 0u) << n.name;
}

// ---- appearance, Reduce Motion, defaults ----

class AppearanceWatcher : public View {
 public:
  void viewDidChangeEffectiveAppearance() override { seen.push_back(effectiveAppearance().name()); }
  std::vector<std::string> seen;
};

TEST_F(ServicesTest, AnAppearanceSwitchFromTheSocketReachesTheViews) {
  auto w = Window::make({0, 0, 100, 100}, stylemask::borderless);
  auto watcher = make<AppearanceWatcher>();
  auto pinned = make<AppearanceWatcher>();
  pinned->setAppearance(Appearance::light());
  w->contentView()->addSubview(watcher);
  w->contentView()->addSubview(pinned);
  w->orderFrontRegardless();
  int themeNotes = 0, motionNotes = 0;
  NotificationCenter::distributedCenter().addObserver(kThemeChangedNotification, nullptr, NotificationQueue::posting,
                                                      [&](const Notification&) { ++themeNotes; });
  NotificationCenter::workspaceCenter().addObserver(kAccessibilityDisplayOptionsChangedNotification, nullptr,
                                                    NotificationQueue::posting, [&](const Notification&) { ++motionNotes; });
  EXPECT_TRUE(send(R"({"cmd":"set_appearance","appearance":"dark"})").find("ok")->as_bool());
  send(R"({"cmd":"set_appearance","appearance":"dark"})");  // no change: nothing told
  EXPECT_EQ(watcher->seen, (std::vector<std::string>{Appearance::darkAqua}));
  EXPECT_TRUE(pinned->seen.empty()) << "its own appearance holds";
  EXPECT_TRUE(Application::shared().effectiveAppearance().isDark());
  EXPECT_EQ(themeNotes, 1);
  send(R"({"cmd":"set_reduce_motion","on":true})");
  EXPECT_TRUE(Application::shared().reduceMotion());
  EXPECT_EQ(motionNotes, 1);
  EXPECT_EQ(errorOf(R"({"cmd":"set_appearance","appearance":"sepia"})"), "\"appearance\" must be \"light\" or \"dark\"");
  EXPECT_EQ(errorOf(R"({"cmd":"set_reduce_motion","on":1})"), "\"on\" must be a boolean");
  EXPECT_TRUE(Application::shared().effectiveAppearance().isDark());
}

TEST_F(ServicesTest, DefaultsComeFromTheScenarioAndTheSocket) {
  auto sc = platform::parseScenario(
      R"({"defaults":{"hoverDebugLog":true,"size":12,"ratio":0.5,"name":"바"},"glassEffect":true,)"
      R"("appearance":"dark","reduceMotion":true,"applicationPaths":{"Music":"/System/Applications/Music.app"}})");
  ASSERT_TRUE(sc) << sc.error();
  platform::SimDesktop::shared().load(*sc);
  Application::shared().resetForTesting();
  auto& d = UserDefaults::standard();
  EXPECT_TRUE(d.boolForKey("hoverDebugLog"));
  EXPECT_EQ(d.integerForKey("size"), 12);
  EXPECT_DOUBLE_EQ(d.doubleForKey("ratio"), 0.5);
  EXPECT_EQ(d.stringForKey("name"), "바");
  EXPECT_FALSE(d.boolForKey("disableGlassEffect"));
  EXPECT_EQ(d.stringForKey("size"), std::nullopt) << "a number is not a text";
  EXPECT_TRUE(Application::shared().systemAppearance().isDark());
  EXPECT_TRUE(Application::shared().reduceMotion());
  EXPECT_EQ(Workspace::shared().fullPathForApplication("Music"), "/System/Applications/Music.app");
  EXPECT_EQ(Workspace::shared().fullPathForApplication("Safari"), std::nullopt);
  ASSERT_TRUE(viewClassExists(kGlassEffectViewClass));
  send(R"({"cmd":"set_default","key":"disableGlassEffect","value":true})");
  send(R"({"cmd":"set_default","key":"size","value":null})");
  EXPECT_TRUE(d.boolForKey("disableGlassEffect"));
  EXPECT_EQ(d.objectForKey("size"), std::nullopt);
  EXPECT_EQ(errorOf(R"({"cmd":"set_default","value":1})"), "\"key\" must be a non-empty text");
  EXPECT_EQ(errorOf(R"({"cmd":"set_default","key":"k"})"), "\"value\" is missing (null removes the key)");
  EXPECT_EQ(errorOf(R"({"cmd":"set_default","key":"k","value":[1]})"), "value: expected a boolean, a number or a text");
}

TEST_F(ServicesTest, ScenarioSettingsWithTheWrongTypeAreRefusedByName) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"appearance":"blue"})", "appearance: expected one of \"light\", \"dark\""},
      {R"({"reduceMotion":"yes"})", "reduceMotion: expected a boolean"},
      {R"({"glassEffect":1})", "glassEffect: expected a boolean"},
      {R"({"defaults":[]})", "defaults: expected an object"},
      {R"({"defaults":{"a":{"b":1}}})", "defaults.a: expected a boolean, a number or a text"},
      {R"({"applicationPaths":{"Music":"Music.app"}})", "applicationPaths.Music: expected an absolute path"},
  };
  for (const auto& c : cases) {
    auto sc = platform::parseScenario(c.text);
    ASSERT_FALSE(sc) << c.text;
    EXPECT_EQ(sc.error(), c.error);
  }
}

TEST_F(ServicesTest, TheGlassClassExistsOnlyWhenTheDesktopHasIt) {
  EXPECT_FALSE(viewClassExists(kGlassEffectViewClass));
  EXPECT_EQ(makeViewOfClass(kGlassEffectViewClass), nullptr);
  platform::DesktopSettings::shared().setGlassEffect(true);
  auto view = std::dynamic_pointer_cast<GlassEffectView>(makeViewOfClass(kGlassEffectViewClass));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->className(), "NSGlassEffectView");
  EXPECT_TRUE(view->setValueForKey("cornerRadius", 12.0));
  EXPECT_TRUE(view->setValueForKey("tintColor", Color::srgb(1, 0, 0)));
  EXPECT_FALSE(view->setValueForKey("cornerRadius", Color::srgb(1, 0, 0)));
  EXPECT_FALSE(view->setValueForKey("blur", 3.0));
  EXPECT_DOUBLE_EQ(view->cornerRadius(), 12);
  EXPECT_TRUE(view->tintColor().has_value());
  EXPECT_EQ(makeViewOfClass("NSNoSuchView"), nullptr);
}

// ---- window list and workspace ----

TEST_F(ServicesTest, TheWindowListFollowsItsOptions) {
  auto& desktop = platform::SimDesktop::shared();
  platform::AppSpec editor;
  editor.pid = 812;
  editor.name = "Editor";
  desktop.launchApp(editor);
  platform::AppSpec nameless;
  nameless.pid = 813;
  desktop.launchApp(nameless);
  platform::WindowSpec front;
  front.pid = 812;
  front.frame = {10, 20, 300, 200};
  front.alpha = 0.5f;
  uint32_t f = desktop.openWindow(front);
  platform::WindowSpec hidden;
  hidden.pid = 813;
  uint32_t h = desktop.openWindow(hidden);
  desktop.setWindowOrderedIn(h, false);
  auto numbers = [](const std::vector<WindowInfo>& rows) {
    std::vector<int64_t> out;
    for (auto& r : rows) out.push_back(*windowInfoInteger(r, windowlist::kNumber));
    return out;
  };
  auto all = copyWindowListInfo(windowlist::optionAll);
  auto onScreen = copyWindowListInfo(windowlist::optionOnScreenOnly);
  auto noDesktop = copyWindowListInfo(windowlist::optionOnScreenOnly | windowlist::excludeDesktopElements);
  ASSERT_TRUE(all && onScreen && noDesktop);
  auto nAll = numbers(*all), nOn = numbers(*onScreen), nApp = numbers(*noDesktop);
  EXPECT_NE(std::find(nAll.begin(), nAll.end(), h), nAll.end());
  EXPECT_EQ(std::find(nOn.begin(), nOn.end(), h), nOn.end());
  EXPECT_GT(nOn.size(), nApp.size()) << "the desktop's own window is on screen";
  EXPECT_EQ(nApp, (std::vector<int64_t>{f}));
  const WindowInfo& row = noDesktop->front();
  EXPECT_EQ(windowInfoText(row, windowlist::kOwnerName), "Editor");
  EXPECT_EQ(windowInfoInteger(row, windowlist::kOwnerPID), 812);
  EXPECT_EQ(windowInfoInteger(row, windowlist::kLayer), 0);
  EXPECT_EQ(std::get<WindowBounds>(row.at(windowlist::kBounds)),
            (WindowBounds{{"X", 10}, {"Y", 20}, {"Width", 300}, {"Height", 200}}));
  EXPECT_EQ(std::get<bool>(row.at(windowlist::kIsOnscreen)), true);
  EXPECT_DOUBLE_EQ(std::get<double>(row.at(windowlist::kAlpha)), 0.5);
  for (const auto& r : *all)
    if (windowInfoInteger(r, windowlist::kNumber) == h) {
      EXPECT_FALSE(r.contains(windowlist::kOwnerName)) << "an owner without a name gives no name";
    }

  setWindowInfoOverride(f, windowlist::kOwnerPID, std::string("812"));
  setWindowInfoOverride(f, windowlist::kLayer, std::nullopt);
  auto odd = copyWindowListInfo(windowlist::optionOnScreenOnly | windowlist::excludeDesktopElements);
  EXPECT_EQ(windowInfoInteger(odd->front(), windowlist::kOwnerPID), std::nullopt);
  EXPECT_FALSE(odd->front().contains(windowlist::kLayer));
  desktop.failNext("CGWindowListCopyWindowInfo", 1000);
  EXPECT_FALSE(copyWindowListInfo(windowlist::optionAll));
}

TEST_F(ServicesTest, TheWindowListAboveOrBelowAWindowTakesItsPlaceInTheOrder) {
  auto& desktop = platform::SimDesktop::shared();
  platform::AppSpec app;
  app.pid = 812;
  desktop.launchApp(app);
  std::vector<uint32_t> ids;  // back to front as opened: the last is frontmost
  for (int i = 0; i < 4; ++i) {
    platform::WindowSpec w;
    w.pid = 812;
    w.frame = {10.0 * i, 10, 100, 100};
    ids.push_back(desktop.openWindow(w));
  }
  for (uint32_t id : ids) desktop.raiseWindow(id);
  desktop.setWindowOrderedIn(ids[1], false);  // off screen
  auto apps = [&](uint32_t options, uint32_t relative) {
    std::vector<int64_t> out;
    auto rows = copyWindowListInfo(options | windowlist::excludeDesktopElements, relative);
    EXPECT_TRUE(rows);
    if (rows)
      for (auto& r : *rows) out.push_back(*windowInfoInteger(r, windowlist::kNumber));
    return out;
  };
  using V = std::vector<int64_t>;
  const int64_t a = ids[0], c = ids[2], d = ids[3];
  struct Case {
    uint32_t options, relative;
    V expected;
  } cases[] = {
      {windowlist::optionOnScreenAboveWindow, ids[2], V{d}},
      {windowlist::optionOnScreenAboveWindow | windowlist::optionIncludingWindow, ids[2], V{d, c}},
      {windowlist::optionOnScreenBelowWindow, ids[2], V{a}},  // the ordered-out one is left out
      {windowlist::optionOnScreenBelowWindow | windowlist::optionIncludingWindow, ids[3], V{d, c, a}},
      {windowlist::optionIncludingWindow, ids[1], V{ids[1]}},  // only it, even off screen
      {windowlist::optionOnScreenAboveWindow, 0, V{d, c, a}},
      {windowlist::optionOnScreenBelowWindow, 999999, V{}},
  };
  for (const auto& k : cases)
    EXPECT_EQ(apps(k.options, k.relative), k.expected) << "options " << k.options << " relative " << k.relative;
}

TEST_F(ServicesTest, TheWorkspaceAnswersFromTheDesktop) {
  auto& desktop = platform::SimDesktop::shared();
  platform::AppSpec app;
  app.pid = 900;
  app.name = "Music";
  app.bundleId = "com.apple.Music";
  desktop.launchApp(app);
  desktop.activateApp(900);
  auto front = Workspace::shared().frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->pid, 900);
  EXPECT_EQ(front->localizedName, "Music");
  EXPECT_EQ(front->bundleIdentifier, "com.apple.Music");
  ASSERT_TRUE(front->icon);
  EXPECT_EQ(front->icon->size(), (Size{32, 32}));
  EXPECT_FALSE(Workspace::shared().runningApplication(31337));
  EXPECT_NE(Workspace::shared().iconForFile("/Applications/Music.app"), Workspace::shared().iconForFile("/tmp/a.txt"));
  EXPECT_EQ(Workspace::shared().iconForContentType("com.apple.application-bundle"),
            Workspace::shared().iconForFile("/Applications/Music.app"));
}

// ---- menus, status items, panels ----

class Recording : public MenuDelegate {
 public:
  void menuWillOpen(Menu& m) override { log.push_back("open:" + m.title()); }
  void menuDidClose(Menu& m) override { log.push_back("close:" + m.title()); }
  std::vector<std::string> log;
};

TEST_F(ServicesTest, AStatusItemsMenuItemIsChosenOverTheSocket) {
  auto item = StatusBar::system().statusItem(StatusItem::variableLength);
  item->setAutosaveName("bar");
  item->button()->setTitle("12:30");
  StatusBar::system().layout();
  auto menu = Menu::make("root");
  auto sub = Menu::make("sub");
  Recording delegate;
  menu->setDelegate(&delegate);
  sub->setDelegate(&delegate);
  std::vector<std::string> chosen;
  auto quit = MenuItem::make("Quit", [&](MenuItem& i) { chosen.push_back(i.title()); }, "q");
  quit->setIdentifier("quit");
  auto off = MenuItem::make("Off", [&](MenuItem& i) { chosen.push_back(i.title()); });
  off->setEnabled(false);
  auto deep = MenuItem::make("Deep", [&](MenuItem& i) { chosen.push_back(i.title()); });
  deep->setTag(7);
  sub->addItem(deep);
  auto parent = MenuItem::make("More");
  parent->setSubmenu(sub);
  menu->addItem(quit);
  menu->addItem(MenuItem::separator());
  menu->addItem(off);
  menu->addItem(parent);
  item->setMenu(menu);

  EXPECT_TRUE(send(R"({"cmd":"click_menu_item","status":"bar","item":"quit"})").find("ok")->as_bool());
  send(R"({"cmd":"click_menu_item","status":"bar","item":"Deep"})");
  EXPECT_EQ(chosen, (std::vector<std::string>{"Quit", "Deep"}));
  EXPECT_EQ(delegate.log, (std::vector<std::string>{"open:root", "close:root", "open:root", "open:sub", "close:sub",
                                                    "close:root"}));
  EXPECT_EQ(errorOf(R"({"cmd":"click_menu_item","status":"bar","item":"Off"})"),
            "no enabled item \"Off\" in status item \"bar\"");
  EXPECT_EQ(errorOf(R"({"cmd":"click_menu_item","status":"nope","item":"quit"})"),
            "no status item \"nope\" with a menu");
  EXPECT_EQ(errorOf(R"({"cmd":"click_menu_item","item":"quit"})"), "no enabled menu item \"quit\"");
  EXPECT_EQ(errorOf(R"({"cmd":"click_menu_item","item":3})"), "\"item\" must be a menu item's identifier or title");
  EXPECT_EQ(chosen.size(), 2u);

  // The button's window is a desktop window at the right end of the menu bar.
  auto state = platform::SimDesktop::shared().window(item->window()->windowNumber());
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->onScreen);
  EXPECT_EQ(state->spec.level, level::status);
  EXPECT_EQ(state->spec.frame.y, 0);
  EXPECT_EQ(state->spec.frame.x + state->spec.frame.width, 1440 - 8);
  EXPECT_EQ(state->spec.frame.width, item->width());
  auto second = StatusBar::system().statusItem(30);
  auto left = platform::SimDesktop::shared().window(second->window()->windowNumber());
  EXPECT_EQ(left->spec.frame.x + 30, state->spec.frame.x) << "newer items go to the left";
  auto shot = (dir_ / "item.png").string();
  auto answer = send(fmt::format(R"({{"cmd":"snapshot","window":{},"path":"{}"}})", item->window()->windowNumber(), shot));
  EXPECT_EQ(answer.find("height")->as_double(), 24) << json::write(json::Value(answer));
  auto views = send(fmt::format(R"({{"cmd":"views","window":{}}})", item->window()->windowNumber()));
  EXPECT_EQ(views.find("view")->find("subviews")->as_array().at(0).find("text")->as_string(), "12:30");
}

TEST_F(ServicesTest, PanelsAndAlertsAnswerFromTheScript) {
  control_.reset();  // nobody could answer a held panel
  OpenPanel open;
  EXPECT_EQ(open.runModal(), ModalResponse::cancel) << "unscripted, without a control socket: cancelled";
  panelDialogs().script({std::string("/tmp/pick.png"), std::nullopt});
  EXPECT_EQ(open.runModal(), ModalResponse::ok);
  EXPECT_EQ(open.URLs(), (std::vector<FileURL>{{"/tmp/pick.png"}}));
  SavePanel save;
  save.nameFieldStringValue = "shot.png";
  panelDialogs().script({std::nullopt, std::nullopt});
  EXPECT_EQ(save.runModal(), ModalResponse::cancel);
  EXPECT_FALSE(save.URL());
  EXPECT_EQ(panelDialogs().requests().back().default_name, "shot.png");

  Alert alert;
  alert.messageText = "삭제할까요?";
  alert.addButton("삭제");
  alert.addButton("취소");
  EXPECT_EQ(alert.runModal(), ModalResponse::cancel);
  scriptAlertResponse(ModalResponse::alertFirstButton);
  EXPECT_EQ(alert.runModal(), ModalResponse::alertFirstButton);
  ASSERT_EQ(alertLog().size(), 2u);
  EXPECT_FALSE(alertLog()[0].scripted);
  EXPECT_EQ(alertLog()[0].messageText, "삭제할까요?");
  EXPECT_EQ(alertLog()[0].buttons, (std::vector<std::string>{"삭제", "취소"}));
  EXPECT_TRUE(alertLog()[1].scripted);
}

// An unscripted panel is held while a control socket serves the program:
// the command that opened it waits on its own connection while another one
// lists and answers it, as a person at the screen would.
TEST_F(ServicesTest, AnUnscriptedPanelIsAnsweredOverTheControlSocketMeanwhile) {
  auto menu = Menu::make("Main");
  std::vector<std::string> chosen;
  auto import = MenuItem::make("Import", [&](MenuItem&) {
    OpenPanel panel;
    panel.title = "Choose a picture";
    panel.allowedExtensions = {"png"};
    panel.directoryURL = "/tmp";
    if (panel.runModal() == ModalResponse::ok) chosen.push_back(panel.URLs().front().path);
    SavePanel save;
    save.nameFieldStringValue = "copy.png";
    if (save.runModal() == ModalResponse::cancel) chosen.push_back("save cancelled");
  });
  menu->addItem(import);
  Application::shared().setMainMenu(menu);
  // The person: waits for each panel, answers it (a refused type first).
  auto person = std::async(std::launch::async, [path = control_->path()] {
    std::vector<std::string> seen;
    auto next = [&]() -> std::optional<json::Object> {
      for (int i = 0; i < 1000; ++i) {
        auto got = exchange(path, {R"({"cmd":"dialogs"})"});
        if (got.empty()) continue;
        auto v = json::parse(got.front());
        if (v && v->find("dialogs") && !v->find("dialogs")->as_array().empty())
          return v->find("dialogs")->as_array().front().as_object();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return std::nullopt;
    };
    auto open = next();
    if (!open) return seen;
    const auto id = static_cast<int64_t>(open->find("dialog")->as_double());
    seen.push_back(open->find("kind")->as_string() + " " + open->find("title")->as_string() + " " +
                   open->find("folder")->as_string());
    for (const char* pick : {"/tmp/notes.txt", "/tmp/pick.png"}) {
      auto got = exchange(path, {fmt::format(R"({{"cmd":"answer_dialog","dialog":{},"path":"{}"}})", id, pick)});
      seen.push_back(got.empty() ? "" : got.front());
    }
    auto save = next();
    if (!save) return seen;
    seen.push_back(save->find("kind")->as_string() + " " + save->find("defaultName")->as_string());
    exchange(path, {fmt::format(R"({{"cmd":"answer_dialog","dialog":{},"cancel":true}})",
                                static_cast<int64_t>(save->find("dialog")->as_double()))});
    return seen;
  });
  auto clicked = send(R"({"cmd":"click_menu_item","item":"Import"})");
  EXPECT_TRUE(clicked.find("ok")->as_bool()) << json::write(json::Value(clicked));
  auto seen = person.get();
  ASSERT_EQ(seen.size(), 4u) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen[0], "open Choose a picture /tmp");
  EXPECT_NE(seen[1].find("is not of the allowed types (png)"), std::string::npos) << seen[1];
  EXPECT_EQ(seen[2], R"({"ok":true})");
  EXPECT_EQ(seen[3], "save copy.png");
  EXPECT_EQ(chosen, (std::vector<std::string>{"/tmp/pick.png", "save cancelled"}));
}

// The click that opens a panel nobody has scripted is answered at once, so
// the same connection can go on to list the panel and answer it.
TEST_F(ServicesTest, AClickThatOpensAPanelIsAnsweredBeforeThePanelIs) {
  auto menu = Menu::make("Main");
  std::string chosen;
  menu->addItem(MenuItem::make("Open", [&](MenuItem&) {
    OpenPanel panel;
    if (panel.runModal() == ModalResponse::ok) chosen = panel.URLs().front().path;
  }));
  Application::shared().setMainMenu(menu);
  auto person = std::async(std::launch::async, [path = control_->path()] {
    std::vector<std::string> seen;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return seen;
    }
    auto line = [fd](const std::string& command) {
      const std::string out = command + "\n";
      std::string text;
      if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return text;
      char ch;
      while (::read(fd, &ch, 1) == 1 && ch != '\n') text += ch;
      return text;
    };
    seen.push_back(line(R"({"cmd":"click_menu_item","item":"Open"})"));
    auto listed = json::parse(line(R"({"cmd":"dialogs"})"));
    const json::Value* dialogs = listed ? listed->find("dialogs") : nullptr;
    if (dialogs && dialogs->is_array() && dialogs->as_array().size() == 1) {
      const auto id = static_cast<int64_t>(dialogs->as_array().front().find("dialog")->as_double());
      seen.push_back(line(fmt::format(R"({{"cmd":"answer_dialog","dialog":{},"path":"/tmp/chosen.txt"}})", id)));
    }
    ::close(fd);
    return seen;
  });
  RunLoop& main = Application::shared().mainLoop();
  while (person.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    main.run_once(Nanos(1'000'000));
  testing::drain(main);
  EXPECT_EQ(person.get(), (std::vector<std::string>{R"({"ok":true})", R"({"ok":true})"}));
  EXPECT_EQ(chosen, "/tmp/chosen.txt");
}

}  // namespace
}  // namespace velmora::ui
