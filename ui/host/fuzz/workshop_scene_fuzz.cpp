// Outside scene.pkg archives through the whole scene conversion, into one
// scratch folder that is emptied before every input. A conversion that
// succeeds must leave a manifest and a scene script that read back as JSON.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "velmora/json.hpp"
#include "workshop/scene_conversion.hpp"
#include "workshop/scene_document.hpp"

namespace fs = std::filesystem;
namespace json = velmora::json;

namespace {

// One scratch folder for the whole run, removed at exit.
struct Scratch {
  fs::path root;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "velmora-scene-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    root = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const fs::path& scratch_root() {
  static const Scratch scratch;
  return scratch.root;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path out = scratch_root() / "out";
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::create_directories(out);

  static const json::Value project = json::Object{
      {"preview", "preview.png"},
      {"general", json::Object{{"properties", json::Object{{"tint", json::Object{{"type", "color"}, {"value", "1 0 0"}}},
                                                           {"pic", json::Object{{"type", "file"}, {"value", ".\\a.png"}}}}}}}};
  auto done = velmora_ui::convert_workshop_scene_to_wallpkg(std::nullopt, std::vector<uint8_t>(data, data + size), "fuzz",
                                                            "Fuzz", project, out);
  if (!done) return 0;
  if (!json::parse(read_all(out / "wall.json"))) abort();
  const std::string script = read_all(out / velmora_ui::kSceneScriptName);
  const std::string_view prefix = velmora_ui::kSceneScriptPrefix;
  if (!script.starts_with(prefix) || !script.ends_with(";\n")) abort();
  if (!json::parse(std::string_view(script).substr(prefix.size(), script.size() - prefix.size() - 2))) abort();
  // Everything written lies in assets/ or at the package root.
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    fs::path rel = fs::relative(e.path(), out);
    if (std::distance(rel.begin(), rel.end()) > 2) abort();
  }
  return 0;
}
