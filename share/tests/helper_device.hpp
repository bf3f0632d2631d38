#pragma once
// A device for the tests: fake adb on the real transport, which starts the
// fake helper with a script of its own, and the helper's log of what it got.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "bridge/remote_session.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace velmora::share::testing {

inline const std::string kFakeAdb = ::velmora::test_paths::program("fake_adb");
inline const std::string kFakeHelper = ::velmora::test_paths::program("fake_helper");
inline const std::string kApk = "/data/local/tmp/velmora-share-" + std::string(64, 'a') + ".apk";

class HelperDevice {
 public:
  explicit HelperDevice(json::Value helperScript = json::Object{}) {
    std::ofstream(tmp_ / "adb.json") << json::write(json::Object{{"helper", kFakeHelper}});
    std::ofstream(tmp_ / "helper.json") << json::write(helperScript);
    for (const auto& [name, file] : {std::pair{"FAKE_ADB_SCRIPT", "adb.json"}, {"FAKE_ADB_LOG", "adb.log"},
                                     {"FAKE_HELPER_SCRIPT", "helper.json"}, {"FAKE_HELPER_LOG", "helper.log"}})
      env_.push_back(std::make_unique<velmora::testing::ScopedEnv>(name, (tmp_ / file).c_str()));
  }

  RemoteSession::Configuration configuration(std::string serial = "emulator-5554") const {
    RemoteSession::Configuration c;
    c.transport = AdbTransport(kFakeAdb);
    c.serial = std::move(serial);
    c.apkPath = kApk;
    c.helperClass = "/ com.tallyport.helper.Main";
    return c;
  }

  std::string read(const char* file) const {
    std::ifstream in(tmp_ / file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string helperLog() const { return read("helper.log"); }
  std::string adbLog() const { return read("adb.log"); }

  // Waits (in real time) until the helper has logged a frame line containing `text`.
  bool waitForHelper(const std::string& text) const {
    for (int i = 0; i < 500; ++i) {
      if (helperLog().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  const velmora::testing::TempDir& dir() const { return tmp_; }

 private:
  velmora::testing::TempDir tmp_;
  std::vector<std::unique_ptr<velmora::testing::ScopedEnv>> env_;
};

// Polls (in real time, up to 5 s) until the condition holds.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace velmora::share::testing
