// Input sharing's records: which service statuses are trusted, the control
// command's argument and result bytes, the saved selection and its file.
#include <algorithm>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sharing/input_sharing_protocol.hpp"
#include "test_support.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace input_sharing_protocol_test {
namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace velmora_ui::input_sharing;
using velmora::testing::TempDir;
using velmora_ui::test_support::CaptureLog;
using velmora_ui::test_support::read_file;
using velmora_ui::test_support::write_file;

namespace {

json::Value parse_json(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

const std::string kCaps = R"("capabilities":{"pointerRouting":"targeted"})";

// A status object with the given members after the valid capabilities.
std::string status_with(const std::string& members) {
  return "{\"state\":\"local\"," + kCaps + (members.empty() ? "" : "," + members) + "}";
}

std::string repeated(const std::string& item, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
  return out;
}

std::string devices(size_t n) {
  std::string items;
  for (size_t i = 0; i < n; ++i) items += (i ? "," : "") + ("{\"serial\":\"s" + std::to_string(i) + "\",\"state\":\"device\"}");
  return "\"devices\":[" + items + "]";
}

std::string display_named(const std::string& name) {
  return R"({"id":1,"name":")" + name + R"(","width":10,"height":10})";
}

struct ParseCase {
  const char* what;
  std::string text;
  bool accepted;
};

}  // namespace

TEST(NativeStatusParse, AcceptsOnlyTrustedStatuses) {
  const std::string display = display_named("Built-in");
  std::vector<ParseCase> cases = {
      {"idle state", R"({"state":"idle",)" + kCaps + "}", false},
      {"capitalised Stopped", R"({"state":"Stopped",)" + kCaps + "}", false},
      {"no state", "{" + kCaps + "}", false},
      {"velmora_ui's own word", status_with(R"("error":"worker_exited")"), false},
      {"service word", status_with(R"("error":"busy")"), true},
      {"null error", status_with(R"("error":null)"), true},
      {"16 devices", status_with(devices(16)), true},
      {"17 devices", status_with(devices(17)), false},
      {"32 displays", status_with("\"displays\":[" + repeated(display, 32) + "]"), true},
      {"33 displays", status_with("\"displays\":[" + repeated(display, 33) + "]"), false},
      {"64 android displays", status_with("\"androidDisplays\":[" + repeated(display, 64) + "]"), true},
      {"65 android displays", status_with("\"androidDisplays\":[" + repeated(display, 65) + "]"), false},
      {"512-byte name", status_with("\"displays\":[" + display_named(std::string(512, 'n')) + "]"), true},
      {"513-byte name", status_with("\"displays\":[" + display_named(std::string(513, 'n')) + "]"), false},
      {"tab in a name", status_with("\"displays\":[" + display_named("a\\tb") + "]"), false},
      {"line feed in a name", status_with("\"androidDisplays\":[" + display_named("a\\nb") + "]"), false},
      {"U+007F in a name", status_with("\"displays\":[" + display_named("a\\u007fb") + "]"), false},
      {"U+0085 in a name", status_with("\"displays\":[" + display_named("a\u0085b") + "]"), false},
      {"U+00A0 and Korean", status_with("\"displays\":[" + display_named("내\u00a0화면") + "]"), true},
      {"serial with leading hyphen", status_with(R"("devices":[{"serial":"-x","state":"device"}])"), false},
      {"257-byte serial", status_with(R"("devices":[{"serial":")" + std::string(257, 's') + R"(","state":"device"}])"), false},
      {"256-byte serial", status_with(R"("devices":[{"serial":")" + std::string(256, 's') + R"(","state":"device"}])"), true},
      {"serial with a space", status_with(R"("devices":[{"serial":"a b","state":"device"}])"), false},
      {"serial with a slash", status_with(R"("devices":[{"serial":"a/b","state":"device"}])"), false},
      {"emulator and address serials",
       status_with(R"("devices":[{"serial":"emulator-5554","state":"offline"},{"serial":"192.168.0.2:5555","state":"unauthorized"}])"),
       true},
      {"bootloader state", status_with(R"("devices":[{"serial":"a","state":"bootloader"}])"), false},
      {"status serial breaking the rule", status_with(R"("serial":"-a")"), false},
      {"other routing", R"({"state":"local","capabilities":{"pointerRouting":"global"}})", false},
      {"no capabilities", R"({"state":"local"})", false},
      {"center edge", status_with(R"("edge":"center")"), false},
      {"left edge", status_with(R"("edge":"left")"), true},
      {"display id beyond 32 bits", status_with(R"("displayId":4294967296)"), false},
      {"negative display id", status_with(R"("displayId":-1)"), false},
      {"fractional display id", status_with(R"("displayId":1.5)"), false},
      {"string for a number", status_with(R"("androidDisplayId":"1")"), false},
      {"unknown keys anywhere",
       R"({"state":"local","extra":1,"capabilities":{"pointerRouting":"targeted","x":[]},"displays":[{"id":1,"name":"a","width":1,"height":1,"more":{}}]})",
       true},
      {"repeated key, later wins", R"({"state":"idle","state":"local",)" + kCaps + "}", true},
      {"repeated key, later loses", R"({"state":"local","state":"idle",)" + kCaps + "}", false},
      {"repeated key with a bad first value", R"({"state":"local","displayId":"x","displayId":3,)" + kCaps + "}", true},
      {"positional status without capabilities", R"(["remote",null,"s1","top",1,2])", false},
      {"positional status with capabilities", R"(["remote",null,"s1","top",1,2,[true,true,false,"targeted"]])", true},
      {"positional status of eleven", R"(["remote",null,null,null,null,null,[false,false,false,"targeted"],[],[],[],0])", false},
      {"positional device of one", R"(["local",null,null,null,null,null,[false,false,false,"targeted"],[["s"]]])", false},
      {"positional device of two", R"(["local",null,null,null,null,null,[false,false,false,"targeted"],[["s","device"]]])", true},
      {"positional display of four", R"(["local",null,null,null,null,null,[false,false,false,"targeted"],[],[[1,"a",2,3]]])", false},
      {"positional display of eight",
       R"(["local",null,null,null,null,null,[false,false,false,"targeted"],[],[[1,"a",2,3,-4,5,null,7]]])", true},
      {"null lists and capabilities", R"({"state":"local","capabilities":null,"devices":null,"displays":null})", false},
      {"null lists", status_with(R"("devices":null,"displays":null,"androidDisplays":null)"), true},
      {"positional nulls", R"(["local",null,null,null,null,null,[false,false,false,"targeted"],null,null,null])", true},
      {"null state", R"({"state":null,)" + kCaps + "}", false},
      {"null (no status member)", "null", false},
      {"a string", R"("local")", false},
  };
  for (const char* state : {"stopped", "connecting", "local", "acquiring", "remote", "returning", "failed"})
    cases.push_back({state, std::string("{\"state\":\"") + state + "\"," + kCaps + "}", true});
  for (const auto& c : cases) {
    auto parsed = NativeStatus::parse(parse_json(c.text));
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.what;
    if (!parsed) {
      EXPECT_EQ(parsed.error(), "invalid_record") << c.what;
    }
  }
}

TEST(NativeStatusParse, KeepsWhatItAcceptsAsItWas) {
  auto parsed = NativeStatus::parse(parse_json(
      R"(["remote",null,"s1",null,7,null,[true,false,true,"targeted"],[["s1","device"]],[[1,"a",2,3,-4,5,null,7]]])"));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_FALSE(parsed->edge);  // "right" only stood in for the check
  EXPECT_EQ(parsed->display_id, 7u);
  EXPECT_TRUE(parsed->capabilities.accessibility_granted);
  EXPECT_TRUE(parsed->capabilities.uhid_prepared);
  ASSERT_EQ(parsed->displays.size(), 1u);
  EXPECT_EQ(parsed->displays[0].layout_x, -4);
  EXPECT_FALSE(parsed->displays[0].layout_width);
  EXPECT_EQ(parsed->displays[0].layout_height, 7u);
  EXPECT_TRUE(parsed->android_displays.empty());
}

TEST(NativeErrorWords, AreTheServicesTwentyOneExactly) {
  EXPECT_EQ(native_words().size(), 21u);
  EXPECT_TRUE(native_error("busy"));
  EXPECT_TRUE(native_error("helper_exited"));
  for (const char* not_native : {"Busy", "busy ", "worker_exited", "invalid_record", "identity_missing",
                                 "unsupported_platform", "lock_poisoned", ""})
    EXPECT_FALSE(native_error(not_native)) << not_native;
}

TEST(StatusJson, WritesEveryKeyInItsOrderWithNulls) {
  Status s;
  s.native = NativeStatus::stopped();
  s.supported = true;
  s.revision = 3;
  s.selected = Selection::initial();
  EXPECT_EQ(status_json(s),
            R"({"state":"stopped","error":null,"serial":null,"edge":null,"displayId":null,"androidDisplayId":null,)"
            R"("capabilities":{"accessibilityGranted":false,"inputMonitoringGranted":false,"uhidPrepared":false,"pointerRouting":"targeted"},)"
            R"("devices":[],"displays":[],"androidDisplays":[{"id":0,"name":"기기 화면","width":0,"height":0,"layoutX":0,"layoutY":0,"layoutWidth":null,"layoutHeight":null}],)"
            R"("supported":true,"revision":3,)"
            R"("selected":{"serial":null,"trusted_identity":null,"trusted_name":null,"auto_connect":false,"edge":"right","display_id":null,"android_display_id":0,"adb_path":null},)"
            R"("nearby":{"peers":[],"authorized":[],"error":null}})");
  // The status part reads back as the stopped status; the added keys are skipped.
  auto back = NativeStatus::parse(parse_json(status_json(s)));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, NativeStatus::stopped());
}

TEST(ControlOutputJson, LeavesOutAnAbsentErrorAndOrdersTheRest) {
  ControlOutput out;
  out.ok = true;
  out.status.native = NativeStatus::stopped();
  out.status.selected = Selection::initial();
  const std::string status = status_json(out.status);
  EXPECT_EQ(output_json(out), R"({"ok":true,"status":)" + status + "}");
  out.ok = false;
  out.error = "busy";
  EXPECT_EQ(output_json(out), R"({"ok":false,"error":"busy","status":)" + status + "}");
}

TEST(ControlInputRead, RefusesWhatIsNotARequest) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"operation":"status"})", true},
      {R"({"operation":"start","serial":"s","edge":"left","display_id":1,"android_display_id":0,"adb_path":"/a"})", true},
      {R"({"edge":"left"})", false},
      {R"({"operation":null})", false},
      {R"({"operation":"start","displayId":1})", false},
      {R"({"operation":"start","display_id":-1})", false},
      {R"({"operation":"start","display_id":1.5})", false},
      {R"({"operation":"start","display_id":4294967296})", false},
      {R"({"operation":"start","display_id":"1"})", false},
      {R"({"operation":"auto-connect","auto_connect":"yes"})", false},
      {R"(["pair",null,"n","10.0.0.2:1","123456",null,null,null,null,null])", true},
      {R"(["pair",null,"n","10.0.0.2:1","123456",null,null,null,null])", false},
      {R"(["pair",null,"n","10.0.0.2:1","123456",null,null,null,null,null,null])", false},
      {R"([null,null,null,null,null,null,null,null,null,null])", false},
      {R"("status")", false},
      {"7", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ControlInput::read(parse_json(c.text)).has_value(), c.accepted) << c.text;

  auto positional = ControlInput::read(parse_json(R"(["start",true,null,null,null,"s","top",4,5,"/adb"])"));
  auto named = ControlInput::read(parse_json(
      R"({"operation":"start","auto_connect":true,"serial":"s","edge":"top","display_id":4,"android_display_id":5,"adb_path":"/adb"})"));
  ASSERT_TRUE(positional && named);
  EXPECT_EQ(*positional, *named);
  auto twice = ControlInput::read(parse_json(R"({"operation":"status","operation":"start"})"));
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->operation, "start");
}

TEST(ControlInputSelection, MergesOverTheSavedSelection) {
  Selection saved = Selection::initial();
  saved.serial = "keep";
  saved.display_id = 9;
  saved.trusted_identity = "ID";
  saved.auto_connect = false;
  ControlInput in;
  in.operation = "start";
  in.edge = "left";
  in.auto_connect = true;
  auto merged = in.selection(saved);
  ASSERT_TRUE(merged);
  Selection want = saved;
  want.edge = "left";
  EXPECT_EQ(*merged, want);  // serial and display kept, auto_connect untouched

  struct Bad {
    ControlInput in;
    const char* word;
  };
  auto with = [](auto set) {
    ControlInput c;
    c.operation = "start";
    set(c);
    return c;
  };
  const Bad bad[] = {
      {with([](ControlInput& c) { c.edge = "center"; }), "invalid_command"},
      {with([](ControlInput& c) { c.serial = "a b"; }), "invalid_serial"},
      {with([](ControlInput& c) { c.adb_path = "adb"; }), "adb_missing"},
  };
  for (const auto& b : bad) {
    auto r = b.in.selection(saved);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), b.word);
  }
  Selection broken = saved;
  broken.trusted_identity = "";
  auto r = in.selection(broken);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "identity_missing");
}

TEST(SelectionValidate, AppliesItsRulesInOrder) {
  struct Case {
    const char* what;
    void (*set)(Selection&);
    const char* word;  // null: valid
  };
  const Case cases[] = {
      {"initial", [](Selection&) {}, nullptr},
      {"Left", [](Selection& s) { s.edge = "Left"; }, "invalid_command"},
      {"empty edge", [](Selection& s) { s.edge.clear(); }, "invalid_command"},
      {"edge before serial", [](Selection& s) { s.edge = "x", s.serial = ""; }, "invalid_command"},
      {"empty serial", [](Selection& s) { s.serial = ""; }, "invalid_serial"},
      {"256-byte serial", [](Selection& s) { s.serial = std::string(256, 'a'); }, nullptr},
      {"257-byte serial", [](Selection& s) { s.serial = std::string(257, 'a'); }, "invalid_serial"},
      {"bare adb", [](Selection& s) { s.adb_path = "adb"; }, "adb_missing"},
      {"4096-byte path", [](Selection& s) { s.adb_path = "/" + std::string(4095, 'p'); }, nullptr},
      {"4097-byte path", [](Selection& s) { s.adb_path = "/" + std::string(4096, 'p'); }, "adb_missing"},
      {"path with a line feed", [](Selection& s) { s.adb_path = "/a\nb"; }, "adb_missing"},
      {"identity with leading hyphen", [](Selection& s) { s.trusted_identity = "-ID"; }, nullptr},
      {"empty identity", [](Selection& s) { s.trusted_identity = ""; }, "identity_missing"},
      {"empty name", [](Selection& s) { s.trusted_name = ""; }, nullptr},
      {"name with a tab", [](Selection& s) { s.trusted_name = "a\tb"; }, "identity_missing"},
      {"257-byte name", [](Selection& s) { s.trusted_name = std::string(257, 'n'); }, "identity_missing"},
  };
  for (const auto& c : cases) {
    Selection s = Selection::initial();
    c.set(s);
    auto r = Selection::validate(s);
    if (c.word) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.word) << c.what;
    } else {
      EXPECT_TRUE(r) << c.what;
    }
  }
}

TEST(SelectionFile, ReadsOnlyAValidRegularFile) {
  TempDir dir;
  const fs::path file = dir / "input-sharing.json";
  const std::string valid = R"({"edge":"left"})";
  struct Case {
    const char* what;
    std::string bytes;  // empty: no file
    bool used;          // the file's selection, else initial
    bool warned;
    bool damaged;
  };
  const std::string padded = valid + std::string(8192 - valid.size(), ' ');
  const Case cases[] = {
      {"no file", "", false, false, false},
      {"only edge left", valid, true, false, false},
      {"8192 bytes", padded, true, false, false},
      {"8193 bytes", padded + " ", false, false, true},
      {"empty object", "{}", false, true, true},
      {"Left", R"({"edge":"Left"})", false, true, true},
      {"center", R"({"edge":"center"})", false, true, true},
      {"unknown key", R"({"edge":"left","extra":1})", false, true, true},
      {"repeated key", R"({"edge":"left","edge":"top"})", false, true, true},
      {"fractional display", R"({"edge":"left","display_id":1.5})", false, true, true},
      {"negative display", R"({"edge":"left","display_id":-1})", false, true, true},
      {"null display", R"({"edge":"left","display_id":null})", true, false, false},
      {"string for a flag", R"({"edge":"left","auto_connect":"true"})", false, true, true},
      {"serial with a space", R"({"edge":"left","serial":"a b"})", false, true, true},
      {"something after the value", R"({"edge":"left"} x)", false, true, true},
      {"positional", R"([null,null,null,true,"top",2])", true, false, false},
      {"nine values", R"([null,null,null,true,"top",2,0,null,1])", false, true, true},
  };
  for (const auto& c : cases) {
    fs::remove(file);
    if (!c.bytes.empty()) write_file(file, c.bytes);
    CaptureLog log;
    LoadedSelection loaded = read_selection_file(file);
    if (c.used) {
      EXPECT_NE(loaded.selection, Selection::initial()) << c.what;
      EXPECT_TRUE(Selection::validate(loaded.selection)) << c.what;
    } else {
      EXPECT_EQ(loaded.selection, Selection::initial()) << c.what;
    }
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kInvalidSelectionText), c.warned ? 1 : 0) << c.what;
    EXPECT_EQ(loaded.damaged, c.damaged) << c.what;
  }
  // A symbolic link to a valid file is not followed, and nothing is said.
  write_file(dir / "real.json", valid);
  fs::remove(file);
  fs::create_symlink(dir / "real.json", file);
  CaptureLog log;
  LoadedSelection linked = read_selection_file(file);
  EXPECT_EQ(linked.selection, Selection::initial());
  EXPECT_FALSE(linked.damaged);
  EXPECT_TRUE(log.lines().empty());
}

TEST(SelectionFile, WritesCompactlyAndReadsBack) {
  TempDir dir;
  const fs::path file = dir / "input-sharing.json";
  EXPECT_EQ(selection_json(Selection::initial()),
            R"({"serial":null,"trusted_identity":null,"trusted_name":null,"auto_connect":false,"edge":"right","display_id":null,"android_display_id":0,"adb_path":null})");
  Selection s;
  s.serial = "192.168.0.2:5555";
  s.trusted_identity = "R58M";
  s.trusted_name = "Galaxy Tab S9";
  s.auto_connect = true;
  s.edge = "bottom";
  s.display_id = 4294967295u;
  s.android_display_id = 2;
  s.adb_path = "/usr/bin/adb";
  ASSERT_TRUE(write_selection_file(file, s));
  const std::string bytes = read_file(file);
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  EXPECT_EQ(bytes.find(": "), std::string::npos);
  LoadedSelection back = read_selection_file(file);
  EXPECT_EQ(back.selection, s);
  EXPECT_FALSE(back.damaged);
}

TEST(SelectionFile, KeepsADamagedFileBeforeTheFirstWrite) {
  TempDir dir;
  const fs::path file = dir / "input-sharing.json";
  for (const std::string& damaged_bytes : {std::string(R"({"edge":"Left"})"), std::string(9000, ' ')}) {
    fs::remove(dir / "input-sharing.json.damaged");
    write_file(file, damaged_bytes);
    LoadedSelection loaded = read_selection_file(file);
    ASSERT_TRUE(loaded.damaged);
    ASSERT_TRUE(write_selection_file(file, loaded.selection, &loaded.damaged));
    EXPECT_FALSE(loaded.damaged);
    EXPECT_EQ(read_file(dir / "input-sharing.json.damaged"), damaged_bytes);
    EXPECT_EQ(read_file(file), selection_json(Selection::initial()));
    // The next write has nothing left to keep: the kept copy stays as it was.
    Selection next = Selection::initial();
    next.edge = "top";
    ASSERT_TRUE(write_selection_file(file, next, &loaded.damaged));
    EXPECT_EQ(read_file(dir / "input-sharing.json.damaged"), damaged_bytes);
  }
}

TEST(SelectionFile, AFailedWriteIsConfigFailedAndLeavesNothingBehind) {
  TempDir dir;
  // A folder in the file's place cannot be replaced by a rename.
  const fs::path file = dir / "input-sharing.json";
  write_file(file / "inside", "x");
  auto r = write_selection_file(file, Selection::initial());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "config_failed");
  EXPECT_EQ(read_file(file / "inside"), "x");
  EXPECT_EQ(velmora_ui::testing::names_in(dir.path()), std::vector<std::string>{"input-sharing.json"});
}
}  // namespace input_sharing_protocol_test
