#include <set>

#include <gtest/gtest.h>

#include "command_caller.hpp"
#include "shell/command_table.hpp"
#include "platform/shell_web.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace command_table_test {
using namespace velmora_ui;
namespace shell = velmora::shell;

namespace {

class CommandTableTest : public ::testing::Test, protected velmora_ui::testing::CommandCaller {};

TEST_F(CommandTableTest, HoldsExactlyTheFiftyEightNames) {
  const std::set<std::string> expected = {
      "read_active", "select_wallpaper", "set_wallpaper_paused", "set_wallpaper_gravity",
      "set_wallpaper_interaction", "scan_library", "download_wallpaper", "install_registry_entry",
      "fetch_registry", "export_wallpkg", "import_wallpkg", "import_video", "import_video_path",
      "pick_video_folder", "find_video_files", "install_web_demo", "install_audio_demo", "read_appearance",
      "set_appearance", "read_autostart", "set_autostart", "read_desktop_settings", "set_desktop_settings",
      "read_lock_screen_settings", "set_lock_screen_enabled", "list_displays", "read_bar_settings",
      "set_bar_settings", "reset_bar_settings", "keyboard_control", "window_manager_control",
      "input_sharing_control", "read_wallpaper_config", "set_display_mode", "select_wallpaper_for_display",
      "set_display_wallpaper_settings", "set_wallpaper_audio", "set_wallpaper_playback_rate",
      "set_wallpaper_fps_limit", "set_audio_visualizer", "set_performance_rules", "read_wallpaper_properties",
      "set_wallpaper_properties", "reset_wallpaper_properties", "pick_wallpaper_property_file",
      "save_wallpaper_preset", "apply_wallpaper_preset", "delete_wallpaper_preset", "list_playlists",
      "save_playlist", "delete_playlist", "set_active_playlist", "advance_playlist_now",
      "detect_steam_workshop_dirs", "pick_workshop_folder", "scan_workshop_folder", "import_workshop_item",
      "plexa_dispatch"};
  std::set<std::string> names;
  for (const auto& row : commands::table()) names.insert(std::string(row.name));
  EXPECT_EQ(commands::table().size(), 58u);
  EXPECT_EQ(names, expected);
  for (const char* other : {"plexa_dispatch_batch", "plexa_contract_hash", "plexa_channel_create",
                            "plexa_channel_create_bytes", "plexa_channel_drop", "Read_active", " read_active",
                            "read_active ", "read_activ"})
    EXPECT_FALSE(call(other)) << other;
}

TEST_F(CommandTableTest, ArgumentErrorsNameTheKeyAndTheCommand) {
  const velmora_ui::testing::ArgumentCase cases[] = {
      {"select_wallpaper", "{}", "id", ""},
      {"set_wallpaper_paused", "{}", "paused", ""},
      {"set_wallpaper_paused", R"({"paused":"yes"})", "paused", "invalid type: string \"yes\", expected a boolean"},
      {"set_wallpaper_gravity", R"({"id":"a"})", "gravity", ""},
      {"set_wallpaper_interaction", R"({"id":"a","enabled":1})", "enabled", "invalid type: integer `1`, expected a boolean"},
      {"download_wallpaper", R"({"url":null})", "url", "invalid type: null, expected a string"},
      {"install_registry_entry", R"({"entry":[]})", "entry", "invalid type: sequence, expected struct RegistryEntry"},
      {"fetch_registry", "{}", "indexUrl", ""},
      {"export_wallpkg", R"({"id":3})", "id", "invalid type: integer `3`, expected a string"},
      {"import_video_path", "{}", "path", ""},
      {"find_video_files", R"({"roots":"x"})", "roots", "invalid type: string \"x\", expected a sequence"},
      {"set_appearance", R"({"mode":"Dark"})", "mode", "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {"set_autostart", "{}", "enabled", ""},
      {"set_desktop_settings", "{}", "settings", ""},
      {"set_lock_screen_enabled", R"({"enabled":null})", "enabled", "invalid type: null, expected a boolean"},
      {"set_bar_settings", R"({"settings":true})", "settings", "invalid type: boolean `true`, expected struct BarSettings"},
      {"keyboard_control", "{}", "input", ""},
      {"window_manager_control", "{}", "input", ""},
      {"input_sharing_control", "{}", "input", ""},
      {"set_display_mode", "{}", "mode", ""},
      {"select_wallpaper_for_display", R"({"id":"a"})", "displayId", ""},
      {"set_display_wallpaper_settings", R"({"fpsLimit":-1})", "fpsLimit", "invalid value: integer `-1`, expected u32"},
      {"set_wallpaper_audio", R"({"volume":0.5})", "muted", ""},
      {"set_wallpaper_audio", R"({"volume":"loud","muted":true})", "volume", "invalid type: string \"loud\", expected f64"},
      {"set_wallpaper_playback_rate", "{}", "rate", ""},
      {"set_wallpaper_fps_limit", R"({"fpsLimit":1.5})", "fpsLimit", "invalid type: floating point `1.5`, expected u32"},
      {"set_audio_visualizer", "{}", "enabled", ""},
      {"set_performance_rules", "{}", "rules", ""},
      {"read_wallpaper_properties", "{}", "id", ""},
      {"set_wallpaper_properties", R"({"id":"a"})", "properties", ""},
      {"set_wallpaper_properties", R"({"id":"a","properties":[1]})", "properties", "invalid type: sequence, expected a map"},
      {"reset_wallpaper_properties", "{}", "id", ""},
      {"pick_wallpaper_property_file", R"({"id":"a"})", "key", ""},
      {"save_wallpaper_preset", R"({"id":"a"})", "name", ""},
      {"apply_wallpaper_preset", R"({"id":"a"})", "presetId", ""},
      {"delete_wallpaper_preset", R"({"presetId":"p"})", "id", ""},
      {"save_playlist", "{}", "input", ""},
      {"delete_playlist", "{}", "id", ""},
      {"set_active_playlist", R"({"id":7})", "id", "invalid type: integer `7`, expected a string"},
      {"advance_playlist_now", "{}", "id", ""},
      {"scan_workshop_folder", "{}", "path", ""},
      {"import_workshop_item", R"({"path":"/x"})", "dirPath", ""},
      {"plexa_dispatch", "{}", "command", ""},
      {"plexa_dispatch", R"({"command":"scanLibrary"})", "args", ""},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(std::string(cs.command) + " " + cs.body);
    auto r = call(cs.command, cs.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, shell::ReplyKind::error);
    EXPECT_EQ(r->json, shell::json_quote(velmora_ui::testing::argument_error_text(cs)));
  }
}

TEST_F(CommandTableTest, NoCommandSaysItIsStillToComeAndNothingSucceedsWithoutArguments) {
  velmora::testing::TempDir tmp;  // commands that are built must not touch the real support directory
  velmora::testing::ScopedEnv env("VELMORA_SUPPORT_DIR", tmp.path().c_str());
  // Commands that answer for real with no arguments are left out.
  const std::set<std::string_view> built = {"read_active",           "scan_library",
                                            "read_wallpaper_config", "list_playlists",
                                            "set_active_playlist",   "set_display_wallpaper_settings",
                                            "read_appearance",       "read_desktop_settings",
                                            "read_lock_screen_settings", "list_displays",
                                            "find_video_files",      "pick_video_folder",
                                            "install_web_demo",      "install_audio_demo",
                                            "detect_steam_workshop_dirs", "read_bar_settings"};
  for (const auto& row : commands::table()) {
    if (built.contains(row.name)) continue;
    SCOPED_TRACE(std::string(row.name));
    auto r = call(std::string(row.name), "{}");
    ASSERT_TRUE(r);
    EXPECT_NE(r->kind, shell::ReplyKind::ok);
    EXPECT_EQ(r->json.find("아직 사용할 수 없는 기능입니다"), std::string::npos) << r->json;
  }
}

TEST_F(CommandTableTest, LibraryCommandsAnswerFromTheSupportDirectory) {
  velmora::testing::TempDir tmp;
  velmora::testing::ScopedEnv env("VELMORA_SUPPORT_DIR", tmp.path().c_str());
  auto list = call("scan_library");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->kind, shell::ReplyKind::ok);
  EXPECT_EQ(list->json, "[]");
  auto active = call("read_active", R"({"extra":1})");
  ASSERT_TRUE(active);
  EXPECT_EQ(active->json, R"({"active":null,"paused":false,"gravity":null,"interactive":false})");
  auto select = call("select_wallpaper", R"({"id":"nope"})");
  ASSERT_TRUE(select);
  EXPECT_EQ(select->kind, shell::ReplyKind::error);
  EXPECT_EQ(select->json, shell::json_quote("유효한 wallpkg를 찾을 수 없습니다: nope"));
  auto paused = call("set_wallpaper_paused", R"({"paused":true})");
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->json, shell::json_quote("선택된 배경화면이 없습니다"));
}

TEST_F(CommandTableTest, ImportCommandsUseTheDialogsAndTheSupportDirectory) {
  velmora::testing::TempDir tmp;
  velmora::testing::ScopedEnv env("VELMORA_SUPPORT_DIR", tmp.path().c_str());
  auto demo = call("install_web_demo");
  EXPECT_EQ(demo->json, "null");
  auto found = call("find_video_files", R"({"roots":null})");
  EXPECT_EQ(found->kind, shell::ReplyKind::ok);
  auto unknown = call("export_wallpkg", R"({"id":"nope"})");
  EXPECT_EQ(unknown->json, shell::json_quote("유효한 wallpkg를 찾을 수 없습니다: nope"));
  EXPECT_TRUE(app->dialogs().requests().empty());  // no dialog for an unknown id

  app->dialogs().script({});  // cancelled
  EXPECT_EQ(call("export_wallpkg", R"({"id":"mouse-orbit"})")->json, "null");
  EXPECT_EQ(app->dialogs().requests().back().default_name, "mouse-orbit.wallpkg");
  app->dialogs().script({(tmp.path() / "out.wallpkg").native(), std::nullopt});
  // The written file, unlike a cancel's null.
  EXPECT_EQ(call("export_wallpkg", R"({"id":"mouse-orbit"})")->json,
            shell::json_quote((tmp.path() / "out.wallpkg").native()));
  std::filesystem::rename(tmp.path() / "library/mouse-orbit", tmp.path() / "moved");
  app->dialogs().script({(tmp.path() / "out.wallpkg").native(), std::nullopt});
  EXPECT_EQ(call("import_wallpkg")->json, shell::json_quote("mouse-orbit"));
  app->dialogs().script({});
  EXPECT_EQ(call("import_wallpkg")->json, shell::json_quote("파일 선택이 취소되었습니다"));
  app->dialogs().script({});
  EXPECT_EQ(call("pick_video_folder")->json, "null");
  app->dialogs().script({"/some/folder", std::nullopt});
  EXPECT_EQ(call("pick_video_folder")->json, shell::json_quote("/some/folder"));
  EXPECT_EQ(app->dialogs().requests().back().title, "영상을 찾을 폴더");
}

TEST_F(CommandTableTest, BridgeDispatchRunsTheLibraryPackage) {
  velmora::testing::TempDir tmp;
  velmora::testing::ScopedEnv env("VELMORA_SUPPORT_DIR", tmp.path().c_str());
  auto r = call("plexa_dispatch", R"({"command":"scanLibrary","args":{}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, shell::ReplyKind::ok);
  EXPECT_EQ(r->json, "[]");

  // Failures come back as the bridge's PlexaError records.
  auto missing = call("plexa_dispatch", R"({"command":"scanLibary","args":{}})");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind, shell::ReplyKind::error);
  EXPECT_EQ(missing->json, R"({"code":"command.not_found","message":"command not found: scanLibary. )"
                           R"(Available commands: scanLibrary. Did you mean 'scanLibrary'?"})");
  auto bad = call("plexa_dispatch", R"({"command":"scanLibrary","args":[1]})");
  ASSERT_TRUE(bad);
  auto v = velmora::json::parse(bad->json);
  ASSERT_TRUE(v && v->is_object()) << bad->json;
  EXPECT_EQ(v->find("code")->as_string(), "command.invalid_args");
}

}  // namespace
}  // namespace command_table_test
