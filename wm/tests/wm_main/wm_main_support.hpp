#pragma once
// Runs the built VelmoraWM in a private home, data folder and simulated
// desktop, for the tests of its command line and managed mode.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace wm_main_test {

namespace fs = std::filesystem;

inline fs::path velmora_wm() { return fs::path(VELMORA_HELPERS_DIR) / "VelmoraWM"; }

struct WmHome {
  velmora::testing::TempDir dir;
  fs::path home() const { return dir / "home"; }
  fs::path data() const { return dir / "data"; }
  fs::path status() const { return dir / "status"; }
  fs::path scenario() const { return dir / "desktop.json"; }

  WmHome() {
    fs::create_directories(home());
    fs::create_directories(data());
    write_scenario("{}");
  }
  void write_scenario(const std::string& text) const { std::ofstream(scenario()) << text; }

  velmora::SpawnOptions options(std::vector<std::string> args,
                                std::vector<std::pair<std::string, std::string>> env = {}) const {
    velmora::SpawnOptions o;
    o.program = velmora_wm().string();
    o.args = std::move(args);
    o.env_set = {{"HOME", home().string()},
                 {"VELMORA_QUARN_DATA_DIR", data().string()},
                 {"VELMORA_SIM_DESKTOP", scenario().string()},
                 {"QUARN_BS_NAME", "velmora.test.wm." + std::to_string(::getpid())}};
    for (auto& kv : env) o.env_set.push_back(std::move(kv));
    o.env_remove = {"VELMORA_QUARN_MANAGED", "VELMORA_QUARN_STATUS_DIR", "VELMORA_SIM_CONTROL"};
    o.stdout_mode = velmora::Stdio::Pipe;
    o.stderr_mode = velmora::Stdio::Pipe;
    return o;
  }

  velmora::Output run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) const {
    auto child = velmora::spawn(options(std::move(args), std::move(env)));
    EXPECT_TRUE(child) << child.error();
    if (!child) return {};
    auto out = child->wait_with_output();
    EXPECT_TRUE(out) << out.error();
    return out ? *out : velmora::Output{};
  }
};

}  // namespace wm_main_test
