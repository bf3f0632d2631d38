#pragma once
// The command-table rows of the workshop import: find the Steam workshop
// folders, let the user choose a folder, list a folder's items and import
// one. Thin: each hands its argument to the workshop module and answers with
// its result or error text unchanged.
#include "shell/command_table.hpp"

namespace velmora_ui::commands::workshop_rows {

inline constexpr const char* kPickCancelled = "폴더 선택이 취소되었습니다";

void detect_steam_workshop_dirs(Call& c);
void pick_workshop_folder(Call& c);
void scan_workshop_folder(Call& c);
void import_workshop_item(Call& c);

}  // namespace velmora_ui::commands::workshop_rows
