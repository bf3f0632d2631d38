# Writes a C++ source holding the bytes of the scene page unchanged.
#   cmake -DIN=<scene_page.html> -DOUT=<file.cpp> -P embed_scene_page.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT}.tmp
"// Generated from scene_page.html at build time.
#include \"workshop/scene_page.hpp\"

namespace velmora_ui {
namespace {
const unsigned char kScenePageBytes[] = {${bytes}0};
}  // namespace

std::string_view scene_page_html() { return {reinterpret_cast<const char*>(kScenePageBytes), ${size}}; }

}  // namespace velmora_ui
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
