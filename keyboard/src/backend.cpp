#include "backend.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "velmora/atomic_file.hpp"
#include "velmora/leftovers.hpp"
#include "velmora/log.hpp"

namespace velmora::keyboard {
namespace fs = std::filesystem;

namespace {

constexpr auto kTick = std::chrono::seconds(1);
constexpr const char* kTooLongText = "Request line too long";

// A backend killed outright while it wrote its status file leaves the
// write's temporary beside it (".<name>.<uuid>"); only the one running
// backend writes there, so the next one takes those over as it starts.
void removeLeftTemporaries(const fs::path& file) { (void)leftovers::remove_staged_beside(file); }

}  // namespace

json::Value sortedKeys(json::Value value) {
  if (value.is_object()) {
    auto& o = value.as_object();
    for (auto& m : o.members()) m.value = sortedKeys(std::move(m.value));
    o.sort_by_key();
  } else if (value.is_array()) {
    for (auto& v : value.as_array()) v = sortedKeys(std::move(v));
  }
  return value;
}

fs::path Backend::statusDirectory() {
  if (const char* dir = std::getenv("VELMORA_KEYBOARD_STATUS_DIR")) return dir;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "") / "Library" / "Application Support" / "kr.ossk.chordmap";
}

Backend::Backend(EnginePlatform platform, std::string configPath, fs::path statusDirectory, int input,
                 std::FILE* output, bool handleSignals)
    : p_(platform),
      engine_(std::make_unique<KeyboardEngine>(platform, std::move(configPath))),
      statusDirectory_(std::move(statusDirectory)),
      input_(input),
      output_(output),
      handleSignals_(handleSignals) {
  snapshotTime_ = p_.main.clock().monotonic();
}

Backend::~Backend() {
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
  }
  if (reader_.joinable()) reader_.join();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void Backend::refreshSnapshot() {
  engine_->refreshPermissions();
  json::Object status = engine_->diagnosticStatus();
  std::lock_guard lock(stateLock_);
  snapshot_ = std::move(status);
  snapshotTime_ = p_.main.clock().monotonic();
}

json::Object Backend::snapshotWithAge() {
  std::lock_guard lock(stateLock_);
  json::Object s = snapshot_;
  const auto age = p_.main.clock().monotonic() - snapshotTime_;
  s.set("main_loop_age_ms", std::max(0.0, double(age.count()) / 1e6));
  return s;
}

void Backend::reply(json::Object object) {
  std::string text = json::write(sortedKeys(std::move(object)));
  text += '\n';
  std::lock_guard lock(outputLock_);
  std::fwrite(text.data(), 1, text.size(), output_);
  std::fflush(output_);
}

void Backend::writeStatusFile() {
  refreshSnapshot();
  json::Object s = snapshotWithAge();
  s.set("pid", int64_t(::getpid()));
  s.set("updated_at_ms", int64_t(p_.main.clock().wall().count() / 1000000));
  std::string text = json::write(sortedKeys(std::move(s)), {.pretty = true});
  if (auto w = atomic_file::write_bytes(statusFile(), text); !w)
    log::error(kLogBackend, "status file write failed: " + w.error());
}

void Backend::end() {
  if (ended_) return;
  ended_ = true;
  engine_->stop("external_request");
  std::error_code ec;
  fs::remove(statusFile(), ec);
  p_.main.stop();
}

int Backend::run() {
  RunLoop& main = p_.main;
  // Signals are taken over first, so one that comes while the status file
  // is first written still ends the backend in order.
  if (handleSignals_) {
    end_signals::block();
    signals_ = end_signals::Watch(main, [this](int signal) {
      if (!endSignal_) endSignal_ = signal;
      end();
    });
  }
  std::error_code ec;
  fs::create_directories(statusDirectory_, ec);
  removeLeftTemporaries(statusFile());
  writeStatusFile();
  main.add_timer(kTick, kTick, [this] {
    std::lock_guard lock(stateLock_);
    snapshotTime_ = p_.main.clock().monotonic();
  });
  main.add_timer(kTick, kTick, [this] { writeStatusFile(); });
  engine_->observe([this] {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    p_.main.post([this] {
      refreshQueued_ = false;
      refreshSnapshot();
    });
  });
  refreshSnapshot();
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  reader_ = std::thread([this] { readLoop(); });
  main.run();
  end();
  return 0;
}

void Backend::readLoop() {
  std::string line;
  bool overLong = false;
  char buf[65536];
  auto take = [&](std::string text) {
    auto v = json::parse(text);
    if (v && v->is_object()) {
      const json::Value* command = v->find("command");
      if (command && command->is_string() && command->as_string() == "status") {
        const json::Value* id = v->find("id");
        reply(json::Object{{"id", id ? *id : json::Value()}, {"ok", true}, {"status", snapshotWithAge()}});
        return;
      }
    }
    p_.main.post([this, text = std::move(text)] { handleLine(text); });
  };
  for (;;) {
    pollfd fds[2] = {{input_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) return;
    const ssize_t n = ::read(input_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (c == '\n') {
        if (overLong) {
          reply(json::Object{{"error", kTooLongText}, {"id", nullptr}, {"ok", false}, {"status", snapshotWithAge()}});
          overLong = false;
        } else {
          take(std::move(line));
        }
        line.clear();
      } else if (!overLong) {
        if (line.size() >= kMaxRequestLine) {
          overLong = true;
          line.clear();
          line.shrink_to_fit();
        } else {
          line += c;
        }
      }
    }
  }
  // The end of input: a last line without its line feed still counts.
  if (overLong)
    reply(json::Object{{"error", kTooLongText}, {"id", nullptr}, {"ok", false}, {"status", snapshotWithAge()}});
  else if (!line.empty())
    take(std::move(line));
  p_.main.post([this] { end(); });
}

void Backend::handleLine(const std::string& line) {
  if (ended_) return;
  json::Value id;
  std::string error;
  bool ok = false;
  bool quit = false;
  auto parsed = json::parse(line, {.duplicates = json::DuplicateKeys::kLastWins});
  const json::Value* command = nullptr;
  if (!parsed) {
    error = parsed.error().text();
  } else {
    if (parsed->is_object()) {
      if (const json::Value* i = parsed->find("id")) id = *i;
      command = parsed->find("command");
    }
    if (!command || !command->is_string()) {
      error = "Expected JSON object with command string";
      command = nullptr;
    }
  }
  if (command) {
    const std::string& name = command->as_string();
    if (name == "enable") {
      engine_->start();
      ok = engine_->enabled();
      if (!ok) error = engine_->status();
    } else if (name == "pause") {
      engine_->pauseForUser();
      ok = true;
    } else if (name == "reload") {
      const json::Value* path = parsed->find("path");
      if (path && path->is_string() && !path->as_string().starts_with("/")) {
        error = "Configuration path must be absolute";
      } else {
        engine_->reloadConfiguration(path && path->is_string() ? std::optional(path->as_string()) : std::nullopt);
        const json::Object status = engine_->diagnosticStatus();
        const json::Value* valid = status.find("config_valid");
        ok = valid && valid->is_bool() && valid->as_bool();
        if (!ok) error = engine_->configStatus();
      }
    } else if (name == "quit") {
      engine_->stop("external_request");
      ok = true;
      quit = true;
    } else if (name == "status") {
      ok = true;
    } else {
      error = "Unknown command: " + name;
    }
  }
  refreshSnapshot();
  json::Object out{{"id", id}, {"ok", ok}, {"status", engine_->diagnosticStatus()}};
  if (!ok) out.set("error", error);
  reply(std::move(out));
  if (quit) end();
}

}  // namespace velmora::keyboard
