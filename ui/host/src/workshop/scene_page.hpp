#pragma once
// The page of every converted scene package, written as its index.html: the
// program carries scene_page.html byte for byte (embedded at build time).
#include <string_view>

namespace velmora_ui {

inline constexpr const char* kScenePageName = "index.html";

std::string_view scene_page_html();

}  // namespace velmora_ui
