#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "quarn_protocol/serde_codecs.hpp"
#include "quarn_protocol/window_inventory.hpp"
#include "model/window_info_forms.hpp"
#include "sim_fixture.hpp"
#include "sys/record_forms.hpp"

namespace quarn_wm::sys {
namespace record_forms_test {
namespace {

using app::AppInfo;
using quarn_protocol::WindowId;
using quarn_protocol::WindowInventoryToken;
using window_server::WindowServerId;
using window_server::WindowServerInfo;

// Event records shaped as the reactor's record file writes them.
struct ApplicationLaunched {
  int32_t pid = 0;
  AppInfo info;
  bool is_frontmost = false;
  std::optional<WindowId> main_window;
  std::vector<WindowId> visible_windows;
  std::vector<WindowServerInfo> window_server_info;
};
struct WindowsDiscovered {
  int32_t pid = 0;
  WindowInventoryToken token;
  bool successful = false;
};
struct RaiseCompleted {
  WindowId window_id;
  uint64_t sequence_id = 0;
};

constexpr auto describe(velmora::serde::of<ApplicationLaunched>) {
  using namespace velmora::serde;
  using T = ApplicationLaunched;
  return record<T>("ApplicationLaunched", field("pid", &T::pid), field("info", &T::info),
                   field("is_frontmost", &T::is_frontmost), field("main_window", &T::main_window),
                   field("visible_windows", &T::visible_windows),
                   field("window_server_info", &T::window_server_info));
}
constexpr auto describe(velmora::serde::of<WindowsDiscovered>) {
  using namespace velmora::serde;
  using T = WindowsDiscovered;
  return record<T>("WindowsDiscovered", field("pid", &T::pid), field("token", &T::token),
                   field("successful", &T::successful));
}
constexpr auto describe(velmora::serde::of<RaiseCompleted>) {
  using namespace velmora::serde;
  using T = RaiseCompleted;
  return record<T>("RaiseCompleted", field("window_id", &T::window_id), field("sequence_id", &T::sequence_id));
}

class RecordFormsTest : public testing::SimDesktopTest {};

TEST_F(RecordFormsTest, ApplicationRecordFromTheRunningApplication) {
  const int pid = desk().launchApp({.pid = 901, .bundleId = "com.apple.Spotlight", .name = "Spotlight"});
  auto running = desk().runningApplication(pid);
  ASSERT_TRUE(running);
  ApplicationLaunched e{pid, AppInfo::from(*running), true, WindowId{901, 1}, {WindowId{901, 1}}, {}};
  EXPECT_EQ(velmora::serde::to_ron_text(e),
            R"((pid:901,info:(bundle_id:Some("com.apple.Spotlight"),localized_name:Some("Spotlight")),)"
            R"(is_frontmost:true,main_window:Some((pid:901,idx:1)),visible_windows:[(pid:901,idx:1)],)"
            "window_server_info:[])");
  // An application that reports neither.
  const int bare = desk().launchApp({.pid = 902});
  EXPECT_EQ(velmora::serde::to_ron_text(AppInfo::from(*desk().runningApplication(bare))),
            "(bundle_id:None,localized_name:None)");
  EXPECT_EQ(velmora::serde::to_debug_text(AppInfo{"com.apple.Spotlight", std::nullopt}),
            AppInfo({"com.apple.Spotlight", std::nullopt}).debug_text());
}

TEST(RecordForms, WindowServerRecordsTokensAndWindowIds) {
  WindowServerInfo info{WindowServerId{7}, 812, -20, {10, 20.5, 800, 600}, {0, 0}, {1e4, 2.5}};
  ApplicationLaunched e{812, {}, false, std::nullopt, {}, {info, info}};
  e.window_server_info[1].id = WindowServerId{8};
  EXPECT_EQ(velmora::serde::to_ron_text(e),
            "(pid:812,info:(bundle_id:None,localized_name:None),is_frontmost:false,main_window:None,"
            "visible_windows:[],window_server_info:["
            "(id:(7),pid:812,layer:-20,frame:(origin:(x:10.0,y:20.5),size:(width:800.0,height:600.0)),"
            "min_frame:(width:0.0,height:0.0),max_frame:(width:10000.0,height:2.5)),"
            "(id:(8),pid:812,layer:-20,frame:(origin:(x:10.0,y:20.5),size:(width:800.0,height:600.0)),"
            "min_frame:(width:0.0,height:0.0),max_frame:(width:10000.0,height:2.5))])");
  EXPECT_EQ(velmora::serde::to_ron_text(WindowsDiscovered{812, {7, 3}, true}),
            "(pid:812,token:(request_id:7,topology_revision:3),successful:true)");
  EXPECT_EQ(velmora::serde::to_ron_text(RaiseCompleted{{-1, 1}, 12}), "(window_id:(pid:-1,idx:1),sequence_id:12)");
  EXPECT_EQ(velmora::serde::to_ron_text(RaiseCompleted{{123, 456}, 18446744073709551615u}),
            "(window_id:(pid:123,idx:456),sequence_id:18446744073709551615)");
}

// The logs' text of a window shows its size limits after the frame; the
// record file's line leaves them out.
TEST(RecordForms, WindowDescriptionTextsWithAndWithoutTheSizeLimits) {
  model::WindowInfo info;
  info.is_standard = true;
  info.title = "Inbox";
  info.frame = {10, 20, 800, 600};
  info.min_size = velmora::platform::Size{200, 150.5};
  info.sys_id = WindowServerId{7};
  EXPECT_EQ(velmora::serde::to_debug_text(info),
            "WindowInfo { is_standard: true, is_root: false, is_minimized: false, is_resizable: false, "
            "title: \"Inbox\", frame: CGRect { origin: CGPoint { x: 10.0, y: 20.0 }, size: CGSize { width: 800.0, "
            "height: 600.0 } }, min_size: Some(CGSize { width: 200.0, height: 150.5 }), max_size: None, "
            "sys_id: Some(WindowServerId(7)), bundle_id: None, path: None, ax_role: None, ax_subrole: None }");
  EXPECT_EQ(velmora::serde::to_ron_text(info),
            "(is_standard:true,is_root:false,is_minimized:false,is_resizable:false,title:\"Inbox\","
            "frame:(origin:(x:10.0,y:20.0),size:(width:800.0,height:600.0)),sys_id:Some((7)),bundle_id:None,"
            "path:None,ax_role:None,ax_subrole:None)");
}

}  // namespace
}  // namespace record_forms_test
}  // namespace quarn_wm::sys
