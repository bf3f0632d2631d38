// The page's wallpaper configuration and playlist commands through the
// command table: argument errors, replies, and what reaches the files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "command_caller.hpp"
#include "config_fixture.hpp"
#include "platform/shell_web.hpp"

namespace velmora_ui {
namespace config_commands_test {
namespace {

namespace shell = velmora::shell;
using testing::read_file;
using testing::SupportDir;
using testing::write_file;

class ConfigCommandsTest : public ::testing::Test, protected testing::CommandCaller {
 protected:
  // The reply as the page sees it: the JSON result, or "!" and the error text's JSON.
  std::string answer(std::string name, std::string body = "{}") {
    auto r = call(std::move(name), std::move(body));
    if (!r) return "(not in the table)";
    return r->kind == shell::ReplyKind::ok ? r->json : "!" + r->json;
  }
  static std::string error(std::string_view text) { return "!" + shell::json_quote(text); }
  SupportDir dir;
};

constexpr const char* kDefaultRules =
    R"({"onFullscreen":"pause","onMaximized":"keep","onBattery":"throttle","onOtherAudio":"keep","appRules":[]})";

TEST_F(ConfigCommandsTest, ArgumentsAreReadInOrderAndRefusedWithTheReadersText) {
  const testing::ArgumentCase cases[] = {
      {"delete_wallpaper_preset", "{}", "id", ""},
      {"select_wallpaper_for_display", R"({"displayId":null})", "displayId", "invalid type: null, expected a string"},
      {"set_wallpaper_fps_limit", R"({"fpsLimit":-1})", "fpsLimit", "invalid value: integer `-1`, expected u32"},
      {"set_wallpaper_fps_limit", R"({"fpsLimit":"30"})", "fpsLimit", "invalid type: string \"30\", expected u32"},
      {"set_display_wallpaper_settings", R"({"gravity":1})", "gravity", "invalid type: integer `1`, expected a string"},
      {"set_performance_rules", R"({"rules":{"onBattery":1}})", "rules", "invalid type: integer `1`, expected a string"},
      {"set_performance_rules", R"({"rules":[]})", "rules", "invalid type: sequence, expected struct PerformanceRules"},
      {"set_performance_rules", R"({"rules":{"onBattery":"keep","onBattery":"pause"}})", "rules",
       "duplicate field `onBattery`"},
      {"save_playlist", R"({"input":{"name":"x","items":[],"order":"s","active":true}})", "input",
       "missing field `intervalMinutes`"},
      {"save_playlist", R"({"input":{"name":"x","items":[1],"order":"s","intervalMinutes":1,"active":true}})", "input",
       "invalid type: integer `1`, expected a string"},
      {"set_wallpaper_properties", R"({"id":"a","properties":null})", "properties", "invalid type: null, expected a map"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(std::string(cs.command) + " " + cs.body);
    EXPECT_EQ(answer(cs.command, cs.body), error(testing::argument_error_text(cs)));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.active_file()));
  EXPECT_FALSE(std::filesystem::exists(dir.playlists_file()));
}

TEST_F(ConfigCommandsTest, RepliesAreTheOperationsValuesAsCompactJson) {
  std::string a = dir.add_package("a", R"(,"properties":{"z":{"type":"color","value":"#000"},"b":1})");
  std::string snapshot_default = std::string(R"({"displayMode":"clone","displays":{},"volume":0.0,"muted":false,)") +
                                 R"("playbackRate":1.0,"fpsLimit":0,"audioVisualizer":false,"properties":{},"rules":)" +
                                 kDefaultRules + "}";
  EXPECT_EQ(answer("read_wallpaper_config"), snapshot_default);
  EXPECT_FALSE(std::filesystem::exists(dir.active_file()));  // reading writes nothing

  // Gravity is normalised before the operation; unknown members are ignored.
  EXPECT_EQ(answer("set_display_wallpaper_settings", R"({"displayId":"X","volume":0.5,"gravity":"Contain"})"),
            std::string(R"({"displayMode":"clone","displays":{},"volume":0.5,"muted":false,"playbackRate":1.0,)") +
                R"("fpsLimit":0,"audioVisualizer":false,"properties":{},"rules":)" + kDefaultRules + "}");
  EXPECT_NE(read_file(dir.active_file()).find(R"("gravity":"cover")"), std::string::npos);
  EXPECT_NE(answer("set_wallpaper_fps_limit", R"({"fpsLimit":500})").find(R"("fpsLimit":120)"), std::string::npos);
  EXPECT_NE(answer("set_wallpaper_audio", R"({"volume":2,"muted":true,"displayId":"x"})").find(R"("volume":1.0,"muted":true)"),
            std::string::npos);
  EXPECT_EQ(answer("set_display_mode", R"({"mode":"tile"})"), error("지원하지 않는 디스플레이 모드입니다: tile"));

  EXPECT_EQ(answer("read_wallpaper_properties", R"({"id":"a"})"),
            R"({"schema":{"b":1,"z":{"type":"color","value":"#000"}},"values":{},"presets":[]})");
  ASSERT_TRUE(velmora::json::parse(
      answer("set_wallpaper_properties", R"({"id":"a","properties":{"z":"#fff","b":2},"displayId":null})")));
  EXPECT_EQ(answer("read_wallpaper_properties", R"({"id":"a"})"),
            R"({"schema":{"b":1,"z":{"type":"color","value":"#000"}},"values":{"b":2,"z":"#fff"},"presets":[]})");
  EXPECT_EQ(answer("reset_wallpaper_properties", R"({"id":"a"})"), answer("set_wallpaper_properties", R"({"id":"a","properties":{}})"));
  EXPECT_EQ(answer("read_wallpaper_properties", R"({"id":"nope"})"), error("유효한 wallpkg를 찾을 수 없습니다: nope"));

  EXPECT_EQ(answer("save_wallpaper_preset", R"({"id":"a","name":"  "})"), error("프리셋 이름을 입력하세요"));
  EXPECT_EQ(answer("apply_wallpaper_preset", R"({"id":"a","presetId":"p"})"), error("프리셋을 찾을 수 없습니다"));
  EXPECT_EQ(answer("delete_wallpaper_preset", R"({"id":"gone","presetId":"p"})"), "[]");

  EXPECT_EQ(answer("list_playlists"), "[]");
  EXPECT_EQ(answer("set_active_playlist", R"({"id":null})"), "[]");
  std::string saved = answer("save_playlist", R"({"input":{"id":"p1","name":" n ","items":["a"],"order":"random",)"
                                              R"("intervalMinutes":0,"displayId":null,"active":false,"extra":1}})");
  EXPECT_TRUE(saved.starts_with(R"([{"id":"p1","name":"n","items":["a"],"order":"random","intervalMinutes":0,)"
                                R"("active":false,"currentIndex":0,"lastRotatedAt":)"))
      << saved;
  EXPECT_EQ(answer("list_playlists"), saved);
  EXPECT_EQ(answer("advance_playlist_now", R"({"id":"p1"})"), R"("a")");
  EXPECT_EQ(velmora::json::parse(read_file(dir.active_file()))->find("active")->as_string(), a);
  EXPECT_EQ(answer("advance_playlist_now", R"({"id":"p2"})"), error("플레이리스트를 찾을 수 없습니다"));
  EXPECT_EQ(answer("delete_playlist", R"({"id":"p1"})"), "[]");
}

TEST_F(ConfigCommandsTest, PickingAPropertyFileCopiesItIntoThePackage) {
  std::string a = dir.add_package("a");
  EXPECT_EQ(answer("pick_wallpaper_property_file", R"({"id":"b","key":"k"})"), error("유효한 wallpkg를 찾을 수 없습니다: b"));
  EXPECT_TRUE(app->dialogs().requests().empty());  // no dialog for a package that is not there

  app->dialogs().script({});
  EXPECT_EQ(answer("pick_wallpaper_property_file", R"({"id":"a","key":"k"})"), error("파일 선택이 취소되었습니다"));
  ASSERT_EQ(app->dialogs().requests().size(), 1u);
  const shell::DialogRequest request = app->dialogs().requests()[0];
  EXPECT_EQ(request.kind, shell::DialogKind::open_file);
  EXPECT_TRUE(request.title.empty());
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, "Media & Images");
  EXPECT_EQ(request.filters[0].extensions,
            (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "webp", "svg", "mp4", "m4v", "mov", "webm", "mp3",
                                      "wav", "ogg", "m4a"}));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(a) / ".velmora-user-assets"));

  write_file(dir.root / "pick" / "Sky.PNG", "png bytes");
  app->dialogs().script({.path = (dir.root / "pick" / "Sky.PNG").native(), .error = std::nullopt});
  std::string copied = answer("pick_wallpaper_property_file", R"({"id":"a","key":"Sky Color!"})");
  ASSERT_EQ(copied.size(), std::string(R"(".velmora-user-assets/sky-color-12345678.png")").size()) << copied;
  EXPECT_TRUE(copied.starts_with(R"(".velmora-user-assets/sky-color-)")) << copied;
  std::string relative = copied.substr(1, copied.size() - 2);
  EXPECT_EQ(read_file(std::filesystem::path(a) / relative), "png bytes");
}

TEST_F(ConfigCommandsTest, WithoutASupportDirectoryEveryCommandSaysSoAfterReadingItsArguments) {
  velmora::testing::ScopedEnv no_support("VELMORA_SUPPORT_DIR", nullptr);
  velmora::testing::ScopedEnv no_home("HOME", nullptr);
  const std::pair<const char*, const char*> calls[] = {
      {"read_wallpaper_config", "{}"},
      {"set_display_mode", R"({"mode":"span"})"},
      {"select_wallpaper_for_display", R"({"displayId":"D"})"},
      {"set_display_wallpaper_settings", "{}"},
      {"set_wallpaper_audio", R"({"volume":1,"muted":false})"},
      {"set_wallpaper_playback_rate", R"({"rate":1})"},
      {"set_wallpaper_fps_limit", R"({"fpsLimit":1})"},
      {"set_audio_visualizer", R"({"enabled":true})"},
      {"set_performance_rules", R"({"rules":{}})"},
      {"read_wallpaper_properties", R"({"id":"a"})"},
      {"set_wallpaper_properties", R"({"id":"a","properties":{}})"},
      {"reset_wallpaper_properties", R"({"id":"a"})"},
      {"pick_wallpaper_property_file", R"({"id":"a","key":"k"})"},
      {"save_wallpaper_preset", R"({"id":"a","name":"n"})"},
      {"apply_wallpaper_preset", R"({"id":"a","presetId":"p"})"},
      {"delete_wallpaper_preset", R"({"id":"a","presetId":"p"})"},
      {"list_playlists", "{}"},
      {"save_playlist", R"({"input":{"name":"n","items":[],"order":"","intervalMinutes":0,"active":false}})"},
      {"delete_playlist", R"({"id":"p"})"},
      {"set_active_playlist", "{}"},
      {"advance_playlist_now", R"({"id":"p"})"},
  };
  for (const auto& [command, body] : calls)
    EXPECT_EQ(answer(command, body), error("사용자 홈 디렉터리를 확인할 수 없습니다")) << command;
}

}  // namespace
}  // namespace config_commands_test
}  // namespace velmora_ui
