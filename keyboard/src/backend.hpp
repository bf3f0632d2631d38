#pragma once
// The headless mode velmora_ui drives: JSON request lines on standard input,
// one compact reply line each on standard output, and backend.status.json
// rewritten every second. A reader thread answers "status" itself from a
// locked snapshot (so it answers while the main loop is stuck) and hands
// every other line to the main loop in order.
//
//   Backend backend(EnginePlatform::shared(loop), configPath, Backend::statusDirectory(), STDIN_FILENO, stdout);
//   return backend.run();   // after "quit", the end of input, SIGTERM or SIGINT
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "keyboard_engine.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/json.hpp"

namespace velmora::keyboard {

inline constexpr size_t kMaxRequestLine = 262144;
inline constexpr const char* kStatusFileName = "backend.status.json";
inline constexpr const char* kLogBackend = "kr.ossk.chordmap::backend";

// Keys sorted at every level.
json::Value sortedKeys(json::Value value);

class Backend {
 public:
  // VELMORA_KEYBOARD_STATUS_DIR, else kr.ossk.chordmap in the user's
  // Application Support folder.
  static std::filesystem::path statusDirectory();

  // `handleSignals`: SIGTERM, SIGINT and SIGHUP end the backend (the
  // process's signal mask is changed for them).
  Backend(EnginePlatform platform, std::string configPath, std::filesystem::path statusDirectory, int input,
          std::FILE* output, bool handleSignals = true);
  ~Backend();

  // Runs the main loop until the backend ends; the exit code (0).
  int run();
  // The end signal that ended the run (0: none).
  int endSignal() const { return endSignal_; }

  KeyboardEngine& engine() { return *engine_; }
  std::filesystem::path statusFile() const { return statusDirectory_ / kStatusFileName; }

 private:
  void refreshSnapshot();
  json::Object snapshotWithAge();
  void readLoop();
  void handleLine(const std::string& line);
  void reply(json::Object object);
  void writeStatusFile();
  void end();

  EnginePlatform p_;
  std::unique_ptr<KeyboardEngine> engine_;
  std::filesystem::path statusDirectory_;
  int input_;
  std::FILE* output_;
  bool handleSignals_;
  std::mutex stateLock_;
  std::mutex outputLock_;
  json::Object snapshot_;
  Nanos snapshotTime_{};
  std::thread reader_;
  end_signals::Watch signals_;
  int endSignal_ = 0;
  int wakeFd_ = -1;  // ends the reader when the backend ends first
  bool refreshQueued_ = false;
  bool ended_ = false;
};

}  // namespace velmora::keyboard
