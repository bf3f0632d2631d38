#include "velmora/managed_mode.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <fmt/format.h>

#include "actor/reactor/thread.hpp"
#include "common/diagnosis.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/json.hpp"
#include "velmora/leftovers.hpp"

namespace quarn_wm::velmora_host {

namespace fs = std::filesystem;
namespace json = velmora::json;

std::atomic<bool> STARTUP_READY{false};

namespace {

constexpr const char* kMonitorFailedText = "could not start Velmora ownership monitor";
constexpr std::size_t kOwnerThreadStack = 256 * 1024;
// Longer than the service's withdrawal may take.
constexpr auto kOrderlyEndWait = std::chrono::seconds(5);

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One second, resumed for what remains when a signal cuts it short.
void sleep_one_second() {
  timespec left{1, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

namespace {
constexpr const char* kStatusTempPrefix = ".status-";
constexpr const char* kStatusTempSuffix = ".tmp";
}  // namespace

std::string status_temp_name(std::int32_t pid) { return fmt::format("{}{}{}", kStatusTempPrefix, pid, kStatusTempSuffix); }

std::optional<std::int32_t> status_temp_pid(std::string_view name) {
  return velmora::leftovers::pid_named(name, kStatusTempPrefix, kStatusTempSuffix);
}

std::string status_text(std::int32_t pid, bool ready, std::uint64_t updated_at_ms) {
  // Members in sorted order.
  json::Object doc;
  doc.push_back("permissions", permissions());
  doc.push_back("pid", static_cast<std::int64_t>(pid));
  doc.push_back("ready", ready);
  doc.push_back("updated_at_ms", updated_at_ms);
  return json::write(json::Value(std::move(doc)));
}

bool write_status(const fs::path& folder) {
  const std::int32_t pid = static_cast<std::int32_t>(::getpid());
  const std::string text = status_text(pid, STARTUP_READY.load(std::memory_order_acquire), now_ms());
  const fs::path temp = folder / status_temp_name(pid);
  const fs::path target = folder / kStatusFileName;
  // Both are named for the process's end, which removes them however it
  // comes (a SIGTERM, a save-and-exit): once it has begun, neither is made
  // again. The folder may be shared: a link planted at the temporary is not
  // written through.
  int fd = velmora::end_signals::open_removed_at_end(temp.native(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = write_all(fd, text);
  const bool closed = ::close(fd) == 0;
  // A failed write (a full disk) leaves no temporary behind.
  if (!written || !closed ||
      !velmora::end_signals::make_removed_at_end(target.native(), [&] { return ::rename(temp.c_str(), target.c_str()) == 0; })) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

void status_writer_loop(const fs::path& folder, std::int32_t owner) {
  if (::getppid() == owner) {
    for (;;) {
      if (::kill(owner, 0) != 0) break;
      (void)write_status(folder);
      sleep_one_second();
      if (::getppid() != owner) break;
    }
  }
  const std::int32_t pid = static_cast<std::int32_t>(::getpid());
  std::error_code ec;
  fs::remove(folder / kStatusFileName, ec);
  fs::remove(folder / status_temp_name(pid), ec);
  // The owner's end is the process's orderly end, the one a SIGTERM gets:
  // the end signals' thread withdraws the service and removes what the run
  // named (its sockets), then exits 0. Without it, or should it not finish,
  // the named files still go and the status is 0.
  ::kill(::getpid(), SIGTERM);
  std::this_thread::sleep_for(kOrderlyEndWait);
  velmora::end_signals::finish(SIGTERM, 0);
}

void watch_parent(std::int32_t owner) {
  if (owner < 1 || owner != ::getppid()) std::_Exit(kOwnerCheckFailedExit);
  const char* dir = std::getenv(kStatusDirVariable);
  if (!dir) std::_Exit(kOwnerCheckFailedExit);
  fs::path folder(dir);
  std::error_code ec;
  fs::create_directories(folder, ec);  // 0777 before the umask; a failure is only felt when writing
  // status.json is there only while the watch runs: an end before the first
  // write removes what an earlier run left too.
  velmora::end_signals::remove_at_end((folder / kStatusFileName).native());
  velmora::Status started = actor::reactor::start_detached_thread(
      kOwnerThreadName, kOwnerThreadStack, [folder, owner] { status_writer_loop(folder, owner); });
  if (!started) {
    std::fprintf(stderr, "%s: %s\n", kMonitorFailedText, started.error().c_str());
    std::abort();
  }
}

}  // namespace quarn_wm::velmora_host
