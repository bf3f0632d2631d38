#pragma once
// A support directory in a temporary folder with a small library, for the
// wallpaper configuration and playlist tests.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "test_files.hpp"
#include "velmora/log.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora_ui::testing {

namespace fs = std::filesystem;

// Every place "<name>" occurs in text replaced by the value.
inline std::string substitute(std::string text, std::string_view name, std::string_view value) {
  std::string token = "<" + std::string(name) + ">";
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
    text.replace(at, token.size(), value);
  return text;
}

struct SupportDir {
  velmora::testing::TempDir tmp;
  velmora::testing::ScopedEnv env{"VELMORA_SUPPORT_DIR", tmp.path().c_str()};
  fs::path root = fs::canonical(tmp.path());
  fs::path library = root / "library";

  fs::path active_file() const { return root / "active.json"; }
  fs::path stored_file() const { return root / "wallpaper-config.json"; }
  fs::path playlists_file() const { return root / "playlists.json"; }

  // A valid web package; returns its folder path as the library scan gives it.
  std::string add_package(const std::string& id, std::string_view extra_manifest = "") const {
    fs::path dir = library / id;
    write_file(dir / "wall.json", R"({"spec":0.2,"id":")" + id + R"(","title":")" + id +
                                      R"(","type":"web","entry":"index.html")" + std::string(extra_manifest) + "}");
    write_file(dir / "index.html", "<html></html>");
    return dir.native();
  }
};

// Counts what is logged while it lives, at every level.
struct LogCapture {
  struct Sink : velmora::log::Sink {
    std::vector<std::string> lines;
    void on_record(const velmora::log::Record& r) override { lines.emplace_back(r.message); }
  };
  std::shared_ptr<Sink> sink = std::make_shared<Sink>();
  LogCapture() {
    velmora::log::set_filter(velmora::log::Filter::parse("trace"));
    velmora::log::add_sink(sink);
  }
  ~LogCapture() {
    velmora::log::remove_sink(sink);
    velmora::log::set_filter(velmora::log::Filter());
  }
};

}  // namespace velmora_ui::testing
