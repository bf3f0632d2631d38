#pragma once
// The page's wallpaper configuration and playlist commands: each body reads
// its arguments by key (the first failure is the answer), resolves the
// support directory and runs one operation, answering its value as compact
// JSON or its error text unchanged. read_wallpaper_config and list_playlists
// answer inside the dispatch; the table runs the others on the blocking pool.
#include "shell/command_table.hpp"

namespace velmora_ui::config_commands {

inline constexpr const char* kPickCancelledText = "파일 선택이 취소되었습니다";
inline constexpr const char* kMediaFilterName = "Media & Images";

using commands::Call;

void read_wallpaper_config(Call& c);
void set_display_mode(Call& c);
void select_wallpaper_for_display(Call& c);
void set_display_wallpaper_settings(Call& c);
void set_wallpaper_audio(Call& c);
void set_wallpaper_playback_rate(Call& c);
void set_wallpaper_fps_limit(Call& c);
void set_audio_visualizer(Call& c);
void set_performance_rules(Call& c);
void read_wallpaper_properties(Call& c);
void set_wallpaper_properties(Call& c);
void reset_wallpaper_properties(Call& c);
void pick_wallpaper_property_file(Call& c);
void save_wallpaper_preset(Call& c);
void apply_wallpaper_preset(Call& c);
void delete_wallpaper_preset(Call& c);
void list_playlists(Call& c);
void save_playlist(Call& c);
void delete_playlist(Call& c);
void set_active_playlist(Call& c);
void advance_playlist_now(Call& c);

}  // namespace velmora_ui::config_commands
