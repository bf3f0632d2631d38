#include "shell/logging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>

#include "library/package_files.hpp"
#include "velmora/json.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"
#include "velmora/own_folder.hpp"

namespace velmora_ui::logging {

namespace fs = std::filesystem;

namespace {

// The process-wide sink: set at most once; its mutex serialises every write
// of the file, the size check and the roll-over included.
struct SinkState {
  fs::path path;
  std::mutex mu;
  std::atomic<bool> broken{false};
};
std::atomic<SinkState*> SINK{nullptr};
std::once_flag sink_once;
std::terminate_handler previous_terminate = nullptr;

void write_record(SinkState& sink, uint64_t timestamp_ms, std::string_view level, std::string_view message) {
  std::unique_lock lock(sink.mu);
  if (sink.broken.load()) return;
  try {
    std::string line = record_line(timestamp_ms, int(::getpid()), level, message);
    (void)append_bounded_line(sink.path, line);  // a lost record is not reported
  } catch (...) {
    // A failure while holding the lock leaves the sink broken for good.
    sink.broken.store(true);
  }
}

uint64_t now_ms(int64_t wall_ns) { return wall_ns < 0 ? 0 : uint64_t(wall_ns) / 1'000'000; }

class Logger : public velmora::log::Sink {
 public:
  void on_record(const velmora::log::Record& r) override {
    using velmora::log::Level;
    if (r.level == Level::Debug || r.level == Level::Trace) return;
    SinkState* sink = SINK.load();
    if (!sink) return;
    std::string message(r.message);
    for (const auto& [k, v] : r.fields) {
      message += ' ';
      message += k;
      message += '=';
      message += v;
    }
    write_record(*sink, now_ms(r.wall_ns), velmora::log::level_name(r.level), message);
  }
};

void on_terminate() {
  std::string message = kNonStringPanic;
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      message = ex.what();
    } catch (const std::string& s) {
      message = s;
    } catch (const char* s) {
      message = s;
    } catch (...) {
    }
  }
  // C++ keeps no source location for a terminate.
  write_panic_record(kUnknownLocation, message);
  if (previous_terminate) previous_terminate();
  std::abort();
}

}  // namespace

fs::path previous_path(const fs::path& path) {
  fs::path p = path;
  p.replace_extension(kPreviousExtension);
  return p;
}

std::string_view cut_message(std::string_view message) {
  if (message.size() <= kMaxMessageBytes) return message;
  size_t cut = kMaxMessageBytes;
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
  return message.substr(0, cut);
}

std::string record_line(uint64_t timestamp_ms, int pid, std::string_view level, std::string_view message) {
  namespace json = velmora::json;
  json::Object o{{"timestamp_ms", timestamp_ms},
                 {"pid", pid},
                 {"level", std::string(level)},
                 {"message", std::string(cut_message(message))},
                 {"version", kVersion}};
  std::string line = json::write(json::Value(std::move(o)));
  line.push_back('\n');
  return line;
}

velmora::Status append_bounded_line(const fs::path& path, std::string_view line) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) + line.size() > kMaxLogBytes) {
    if (::rename(path.c_str(), previous_path(path).c_str()) != 0) return velmora::fail(velmora::last_os_error());
  }
  // Private to the user; a link planted at the log's name is not followed.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return velmora::fail(velmora::last_os_error());
  if (auto written = files::write_fd(fd, line); !written) {
    ::close(fd);
    return written;
  }
  if (::close(fd) != 0) return velmora::fail(velmora::last_os_error());
  return {};
}

void write_panic_record(std::string_view location, std::string_view message) {
  SinkState* sink = SINK.load();
  if (!sink || !velmora::log::enabled(velmora::log::Level::Error, "velmora_ui")) return;
  std::unique_lock lock(sink->mu, std::try_to_lock);
  if (!lock.owns_lock()) {
    sink->broken.store(true);
    return;
  }
  if (sink->broken.load()) return;
  std::string text = "panic at ";
  text += location;
  text += ": ";
  text += message;
  int64_t wall = int64_t(velmora::log::log_clock().wall().count());
  (void)append_bounded_line(sink->path, record_line(now_ms(wall), int(::getpid()), "ERROR", text));
}

void initialize(const fs::path& log_dir) {
  if (!velmora::atomic_file::prepare_own_folder(log_dir)) return;
  bool first = false;
  std::call_once(sink_once, [&] {
    auto* sink = new SinkState;  // lives for the whole process, as the log does
    sink->path = log_dir / kLogFileName;
    SINK.store(sink);
    first = true;
  });
  if (!first) return;
  velmora::log::add_sink(std::make_shared<Logger>());
  velmora::log::set_filter(velmora::log::Filter::parse("info"));
  previous_terminate = std::set_terminate(on_terminate);
  velmora::log::info("velmora_ui", kStartedMessage);
}

}  // namespace velmora_ui::logging
