#pragma once
// The keyboard tests' stand-in engine: a copy of the fake VelmoraInput in a
// fresh folder, scripted per start, and what it recorded.
#include <signal.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_files.hpp"
#include "velmora/json.hpp"
#include "velmora/test_paths.hpp"

namespace velmora_ui::keyboard_testing {

namespace fs = std::filesystem;
namespace json = velmora::json;

class FakeEngine {
 public:
  FakeEngine() {
    ::signal(SIGPIPE, SIG_IGN);  // as velmora_ui does at start-up
    char tmpl[] = "/tmp/velmora-kb-XXXXXX";
    dir = ::mkdtemp(tmpl);
    program = dir / "resources" / "VelmoraInput";
    fs::create_directories(program.parent_path());
    fs::copy_file(::velmora::test_paths::program("velmora_ui_fake_input"), program);
    keymap = dir / "support" / "keyboard" / "keymap.toml";
    fs::create_directories(keymap.parent_path());
  }
  ~FakeEngine() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // One plan per start (the last one repeats), as JSON text.
  void script(const std::string& starts_json) {
    testing::write_file(program.string() + ".script", "{\"starts\":" + starts_json + "}");
  }
  // Every line the engine logged, parsed.
  std::vector<json::Value> log() const {
    std::vector<json::Value> out;
    std::string text = testing::read_file(program.string() + ".log");
    size_t at = 0;
    while (at < text.size()) {
      size_t lf = text.find('\n', at);
      if (lf == std::string::npos) lf = text.size();
      if (auto v = json::parse(text.substr(at, lf - at))) out.push_back(*v);
      at = lf + 1;
    }
    return out;
  }
  // The request lines it read, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& v : log())
      if (const json::Value* in = v.find("in")) out.push_back(in->as_string());
    return out;
  }
  int starts() const {
    int n = 0;
    for (const auto& v : log()) n += v.find("start") != nullptr;
    return n;
  }

  fs::path dir, program, keymap;
};

// Lifecycle events, collected.
struct Events {
  std::mutex mu;
  std::vector<std::string> list;
  std::function<void(std::string_view)> recorder() {
    return [this](std::string_view e) {
      std::lock_guard<std::mutex> hold(mu);
      list.emplace_back(e);
    };
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> hold(mu);
    return std::exchange(list, {});
  }
};

}  // namespace velmora_ui::keyboard_testing
