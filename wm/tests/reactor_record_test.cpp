// The record file: its header, the exact line of every recordable event, the
// refusals of the others, and how the file is opened and kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "quarn_protocol/codec.hpp"
#include "reactor_world.hpp"
#include "velmora/json.hpp"

namespace reactor_test {
namespace reactor_record_test {
namespace {

using quarn_wm::actor::app::Request;
namespace sp = quarn_wm::actor::spaces;

constexpr const char* kPlainInfoText =
    "(is_standard:false,is_root:false,is_minimized:false,is_resizable:false,title:\"Inbox\","
    "frame:(origin:(x:0.0,y:25.0),size:(width:1440.0,height:875.0)),sys_id:None,bundle_id:None,path:None,"
    "ax_role:None,ax_subrole:None)";

WindowInfo plain_info() {
  WindowInfo info;
  info.title = "Inbox";
  info.frame = {0, 25, 1440, 875};
  info.min_size = velmora::platform::Size{10, 10};  // not part of the record form
  return info;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

quarn_protocol::Command key_binding_command(std::string_view json) {
  auto value = velmora::json::parse(json);
  EXPECT_TRUE(value);
  auto cmd = quarn_protocol::read_key_binding(*value, quarn_protocol::BindingTable::keys);
  EXPECT_TRUE(cmd) << cmd.error();
  return std::get<quarn_protocol::Command>(cmd->value);
}

struct LineCase {
  const char* what;
  std::function<Event()> make;
  std::string line;
};

std::vector<LineCase> written_cases() {
  const WindowId w = win(501, 3);
  WindowInfo full;
  full.is_standard = full.is_root = full.is_resizable = true;
  full.title = "Say \"hi\"\nthere";
  full.frame = {0, 25, 1440, 875};
  full.sys_id = wsid(3);
  full.bundle_id = "com.example.mail";
  full.path = "file:///Applications/Mail%20Pro.app/";
  full.ax_role = "AXWindow";
  full.ax_subrole = "AXStandardWindow";
  const std::string full_text =
      "(is_standard:true,is_root:true,is_minimized:false,is_resizable:true,title:\"Say \\\"hi\\\"\\nthere\","
      "frame:(origin:(x:0.0,y:25.0),size:(width:1440.0,height:875.0)),sys_id:Some((3)),"
      "bundle_id:Some(\"com.example.mail\"),path:Some(\"file:///Applications/Mail%20Pro.app/\"),"
      "ax_role:Some(\"AXWindow\"),"
      "ax_subrole:Some(\"AXStandardWindow\"))";
  quarn_wm::sys::window_server::WindowServerInfo ws_info{wsid(3), 501, 0, {1, 2, 3, 4}, {0, 0}, {5, 6}};
  const std::string ws_text =
      "(id:(3),pid:501,layer:0,frame:(origin:(x:1.0,y:2.0),size:(width:3.0,height:4.0)),"
      "min_frame:(width:0.0,height:0.0),max_frame:(width:5.0,height:6.0))";
  using E = Event;
  return {
      {"launch",
       [=] {
         return Event{E::ApplicationLaunched{501,
                                             {"com.example.mail", std::nullopt},
                                             fake_app(501).handle,
                                             true,
                                             w,
                                             {{w, full}},
                                             {ws_info}}};
       },
       "ApplicationLaunched(pid:501,info:(bundle_id:Some(\"com.example.mail\"),localized_name:None),"
       "is_frontmost:true,main_window:Some((pid:501,idx:3)),visible_windows:[((pid:501,idx:3)," +
           full_text + ")],window_server_info:[" + ws_text + "])"},
      {"terminated", [] { return Event{E::ApplicationTerminated{501}}; }, "ApplicationTerminated(501)"},
      {"thread terminated", [] { return Event{E::ApplicationThreadTerminated{501}}; },
       "ApplicationThreadTerminated(501)"},
      {"activated", [] { return Event{E::ApplicationActivated{501, Quiet::No}}; }, "ApplicationActivated(501,No)"},
      {"deactivated", [] { return Event{E::ApplicationDeactivated{501}}; }, "ApplicationDeactivated(501)"},
      {"globally activated", [] { return Event{E::ApplicationGloballyActivated{-7}}; },
       "ApplicationGloballyActivated(-7)"},
      {"globally deactivated", [] { return Event{E::ApplicationGloballyDeactivated{501}}; },
       "ApplicationGloballyDeactivated(501)"},
      {"main window", [=] { return Event{E::ApplicationMainWindowChanged{501, w, Quiet::Yes}}; },
       "ApplicationMainWindowChanged(501,Some((pid:501,idx:3)),Yes)"},
      {"main window none", [] { return Event{E::ApplicationMainWindowChanged{501, std::nullopt, Quiet::No}}; },
       "ApplicationMainWindowChanged(501,None,No)"},
      {"discovered",
       [=] { return Event{E::WindowsDiscovered{501, {7, 3}, true, {{w, plain_info()}}, {win(501, 4)}}}; },
       std::string("WindowsDiscovered(pid:501,token:(request_id:7,topology_revision:3),successful:true,new:[((pid:"
                   "501,idx:3),") +
           kPlainInfoText + ")],known_visible:[(pid:501,idx:4)])"},
      {"created", [=] { return Event{E::WindowCreated{w, plain_info(), ws_info, MouseState::Down}}; },
       std::string("WindowCreated((pid:501,idx:3),") + kPlainInfoText + ",Some(" + ws_text + "),Some(Down))"},
      {"created without server info", [=] { return Event{E::WindowCreated{w, plain_info(), std::nullopt, std::nullopt}}; },
       std::string("WindowCreated((pid:501,idx:3),") + kPlainInfoText + ",None,None)"},
      {"destroyed", [=] { return Event{E::WindowDestroyed{w}}; }, "WindowDestroyed((pid:501,idx:3))"},
      {"invalidated", [=] { return Event{E::WindowInvalidated{w, WindowInvalidationSource::StaleAxElement}}; },
       "WindowInvalidated((pid:501,idx:3),StaleAxElement)"},
      {"minimized", [=] { return Event{E::WindowMinimized{w}}; }, "WindowMinimized((pid:501,idx:3))"},
      {"deminiaturized", [=] { return Event{E::WindowDeminiaturized{w}}; }, "WindowDeminiaturized((pid:501,idx:3))"},
      {"frame changed",
       [=] { return Event{E::WindowFrameChanged{w, {0, 25, 1440, 875}, 12u, Requested{false}, std::nullopt}}; },
       "WindowFrameChanged((pid:501,idx:3),(origin:(x:0.0,y:25.0),size:(width:1440.0,height:875.0)),Some((12)),"
       "(false),None)"},
      {"frame changed requested",
       [=] { return Event{E::WindowFrameChanged{w, {0.5, -3, 10, 20}, std::nullopt, Requested{true}, MouseState::Up}}; },
       "WindowFrameChanged((pid:501,idx:3),(origin:(x:0.5,y:-3.0),size:(width:10.0,height:20.0)),None,(true),"
       "Some(Up))"},
      {"title", [=] { return Event{E::WindowTitleChanged{w, "Inbox"}}; }, "WindowTitleChanged((pid:501,idx:3),\"Inbox\")"},
      {"empty title", [=] { return Event{E::WindowTitleChanged{w, ""}}; }, "WindowTitleChanged((pid:501,idx:3),\"\")"},
      {"menu opened", [] { return Event{E::MenuOpened{501}}; }, "MenuOpened(501)"},
      {"menu closed", [] { return Event{E::MenuClosed{501}}; }, "MenuClosed(501)"},
      {"mouse up", [] { return Event{E::MouseUp{MouseButton::Left}}; }, "MouseUp(Left)"},
      {"mouse moved", [] { return Event{E::MouseMoved{wsid(7)}}; }, "MouseMoved((7))"},
      {"woke", [] { return Event{E::SystemWoke{}}; }, "SystemWoke"},
      {"raise completed", [=] { return Event{E::RaiseCompleted{w, 12}}; },
       "RaiseCompleted(window_id:(pid:501,idx:3),sequence_id:12)"},
      {"raise timeout", [] { return Event{E::RaiseTimeout{12}}; }, "RaiseTimeout(sequence_id:12)"},
      {"binding mode", [] { return Event{E::BindingModeChanged{"resize"}}; }, "BindingModeChanged(mode:\"resize\")"},
      {"key-binding command",
       [] { return Event{E::Command{key_binding_command(R"({"resize_window_by":{"amount":0.05}})")}}; },
       "Command(resize_window_by(amount:0.05))"},
  };
}

// Every variant without a line, with the name its refusal carries.
std::vector<std::pair<std::string, Event>> unwritten_events() {
  using E = Event;
  std::vector<std::pair<std::string, Event>> out;
  auto add = [&](std::string name, Event e) { out.emplace_back(std::move(name), std::move(e)); };
  add("SpaceStateChanged", E::SpaceStateChanged{});
  add("ActiveDisplayChanged", E::ActiveDisplayChanged{});
  add("AppActorExited", E::AppActorExited{501, fake_app(501).handle});
  add("WindowServerFocusChanged", E::WindowServerFocusChanged{win(501, 3), space(7)});
  add("WindowInventoryRefreshRequested", E::WindowInventoryRefreshRequested{501});
  add("RaiseTargetsMissing", E::RaiseTargetsMissing{{win(501, 3)}, 4});
  add("WindowClosed", E::WindowClosed{wsid(3)});
  add("WindowServerHidden", E::WindowServerHidden{wsid(3)});
  add("WindowServerDestroyed", E::WindowServerDestroyed{wsid(3), space(7), SpaceKind::User});
  add("WindowServerAppeared", E::WindowServerAppeared{wsid(3), space(7), SpaceKind::Fullscreen});
  add("SpaceCreated", E::SpaceCreated{space(7)});
  add("SpaceDestroyed", E::SpaceDestroyed{space(7)});
  add("MouseFocusPending", E::MouseFocusPending{});
  add("DragMotionPending", E::DragMotionPending{});
  add("DragMotion", E::DragMotion{{{1, 2}}});
  add("ModifierMouseDown", E::ModifierMouseDown{MouseButton::Right, {1, 2}, ModifierAction::Move});
  add("DragCancel", E::DragCancel{});
  add("SystemWillSleep", E::SystemWillSleep{});
  add("SessionDidResignActive", E::SessionDidResignActive{});
  add("SessionDidBecomeActive", E::SessionDidBecomeActive{});
  add("DisplayChurnBegin", E::DisplayChurnBegin{});
  add("DisplayChurnEnd", E::DisplayChurnEnd{});
  add("MissionControlNativeEntered", E::MissionControlNativeEntered{});
  add("MissionControlNativeExited", E::MissionControlNativeExited{});
  add("Query", E::Query{});
  auto [reply, answer] = quarn_wm::actor::oneshot<InstallRequest::Answer>();
  add("InstallIpc", E::InstallIpc{InstallRequest{std::move(reply)}});
  auto [wm_tx, wm_rx] = velmora::channel<WmEvent>();
  add("RegisterWmSender", E::RegisterWmSender{std::move(wm_tx)});
  add("ConfigUpdated", E::ConfigUpdated{quarn_wm::config::default_config()});
  return out;
}

TEST(ReactorRecordLine, EveryRecordableVariantHasItsExactLine) {
  std::set<std::size_t> variants;
  for (const LineCase& c : written_cases()) {
    SCOPED_TRACE(c.what);
    const Event e = c.make();
    variants.insert(e.value.index());
    auto line = replay::record_line(e);
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(*line, c.line);
    EXPECT_EQ(line->find('\n'), std::string::npos);
  }
  EXPECT_EQ(variants.size(), 25u) << "each recordable variant appears in the table";
}

TEST(ReactorRecordLine, OtherVariantsAreRefusedByName) {
  std::set<std::size_t> variants;
  for (auto& [name, event] : unwritten_events()) {
    variants.insert(event.value.index());
    EXPECT_EQ(event_name(event), name);
    auto line = replay::record_line(event);
    ASSERT_FALSE(line) << name;
    EXPECT_EQ(line.error(), "the enum variant Event::" + name + " cannot be serialized");
  }
  EXPECT_EQ(variants.size() + 25, kEventVariantCount);
}

// A bundle path is the system's bytes: one that is not UTF-8 cannot be
// written, and the event that holds it has no line.
TEST(ReactorRecordLine, APathThatIsNotUtf8HasNoLine) {
  WindowInfo info = plain_info();
  info.path = std::string("file:///Applications/Caf\xE9.app/");
  std::vector<Event> events;
  events.emplace_back(Event::WindowCreated{win(501, 3), info, std::nullopt, std::nullopt});
  events.emplace_back(Event::WindowsDiscovered{501, {1, 1}, true, {{win(501, 3), info}}, {}});
  for (const Event& e : events) {
    auto line = replay::record_line(e);
    ASSERT_FALSE(line) << event_name(e);
    EXPECT_EQ(line.error(), "path contains invalid UTF-8 characters");
  }
  info.path = "file:///Applications/Caf\xC3\xA9.app/";
  auto line = replay::record_line(Event{Event::WindowCreated{win(501, 3), info, std::nullopt, std::nullopt}});
  ASSERT_TRUE(line) << line.error();
  EXPECT_NE(line->find("path:Some(\"file:///Applications/Caf\xC3\xA9.app/\")"), std::string::npos);
}

class ReactorRecordFile : public ReactorWorld {
 protected:
  void SetUp() override {
    ReactorWorld::SetUp();
    dir = std::filesystem::temp_directory_path() /
          ("velmora-record-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    ReactorWorld::TearDown();
  }
  std::string header() {
    quarn_wm::layout::LayoutEngine engine(config.virtual_workspaces, config.settings.layout, std::nullopt);
    return *config.to_ron_text() + "\n" + engine.serialize_to_string() + "\n";
  }
  std::filesystem::path dir;
};

TEST_F(ReactorRecordFile, StartsWithTheConfigurationAndLayoutLines) {
  record_path = dir / "run.ron";
  reactor();
  const std::string text = read_file(*record_path);
  EXPECT_EQ(text, header());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(ReactorRecordFile, DispatchedEventsFollowOneLineEachInTheirOrder) {
  record_path = dir / "run.ron";
  reactor().process_event(Event::WindowTitleChanged{win(501, 3), "a\nb"});
  reactor().process_event(Event::DragMotion{{{5, 5}}});  // no line
  reactor().process_event(Event::SystemWillSleep{});      // no line
  reactor().process_event(Event::BindingModeChanged{"resize"});  // taken before the dispatcher
  reactor().process_event(Event::Command{key_binding_command(R"({"move_focus":"left"})")});
  EXPECT_EQ(read_file(*record_path), header() +
                                         "WindowTitleChanged((pid:501,idx:3),\"a\\nb\")\n"
                                         "Command(move_focus(left))\n");
}

TEST_F(ReactorRecordFile, AWindowWhosePathIsNotUtf8LeavesNoLineAndRecordingGoesOn) {
  record_path = dir / "run.ron";
  WindowInfo info = plain_info();
  info.path = std::string("file:///Applications/\xFF.app/");
  reactor().process_event(Event::WindowCreated{win(501, 3), info, std::nullopt, std::nullopt});
  reactor().process_event(Event::WindowTitleChanged{win(501, 3), "next"});
  EXPECT_EQ(read_file(*record_path), header() + "WindowTitleChanged((pid:501,idx:3),\"next\")\n");
}

TEST_F(ReactorRecordFile, WithoutAPathNothingIsCreated) {
  auto record = replay::Record::create(std::nullopt);
  ASSERT_TRUE(record);
  EXPECT_FALSE(*record);
  reactor().process_event(Event::SystemWoke{});
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(ReactorRecordFile, AnExistingFileIsTruncatedAndMadeOwnerOnly) {
  record_path = dir / "run.ron";
  { std::ofstream(*record_path) << std::string(5000, 'x'); }
  std::filesystem::permissions(*record_path, std::filesystem::perms(0644));
  const mode_t old_mask = ::umask(0);
  reactor();
  ::umask(old_mask);
  EXPECT_EQ(read_file(*record_path), header());
  struct stat st {};
  ASSERT_EQ(::stat(record_path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ReactorRecordFile, ANewFileIsOwnerOnlyWhateverTheMask) {
  record_path = dir / "new.ron";
  const mode_t old_mask = ::umask(0);
  auto record = replay::Record::create(record_path);
  ::umask(old_mask);
  ASSERT_TRUE(record && *record);
  struct stat st {};
  ASSERT_EQ(::stat(record_path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ReactorRecordFile, AnUnopenablePathIsTheSystemsError) {
  auto record = replay::Record::create(dir / "missing" / "run.ron");
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), "No such file or directory (os error 2)");
}

TEST_F(ReactorRecordFile, AHeaderThatCannotBeWrittenStopsTheStart) {
  auto record = replay::Record::create(std::filesystem::path("/dev/full"));
  ASSERT_TRUE(record && *record) << (record ? "" : record.error());
  auto [ipc_tx, ipc_rx] = velmora::channel<quarn_protocol::QuarnEvent>();
  quarn_wm::layout::LayoutEngine engine(config.virtual_workspaces, config.settings.layout, std::nullopt);
  auto made = Reactor::create(config, std::move(engine), std::move(*record), ipc_tx, std::nullopt, false);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "Could not write record file at /dev/full: No space left on device (os error 28)");
}

TEST_F(ReactorRecordFile, ALineThatCannotBeWrittenLogsOnceAndRecordingStops) {
  auto record = replay::Record::create(std::filesystem::path("/dev/full"));
  ASSERT_TRUE(record && *record);
  reactor().record = std::move(**record);
  reactor().process_event(Event::SystemWoke{});
  reactor().process_event(Event::MenuOpened{501});
  EXPECT_FALSE(reactor().record);
  auto errors = logged("Could not write to the record file; recording stops");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, velmora::log::Level::Error);
  EXPECT_EQ(field(errors[0], "error"), "No space left on device (os error 28)");
  EXPECT_TRUE(reactor().sleep_quarantine) << "the event still took effect";
}

}  // namespace
}  // namespace reactor_record_test
}  // namespace reactor_test
