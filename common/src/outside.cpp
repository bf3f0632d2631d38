#include "velmora/outside.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdlib>

#include <fmt/format.h>

#include "velmora/log.hpp"
#include "velmora/os_error.hpp"

namespace fs = std::filesystem;

namespace velmora::outside {
namespace {

bool regular_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// How long one wait for output lasts before the end of the program is
// checked again: a program's own children may keep its pipes open.
constexpr auto kSlice = std::chrono::milliseconds(100);

// One captured stream: the kept bytes and how many were offered.
struct Capture {
  int fd = -1;
  std::string* text = nullptr;
  size_t seen = 0;

  void take(const char* data, size_t n, size_t cap, bool keep_last) {
    seen += n;
    if (!keep_last) {
      if (text->size() < cap) text->append(data, std::min(n, cap - text->size()));
      return;
    }
    if (n >= cap) {
      text->assign(data + (n - cap), cap);
      return;
    }
    text->append(data, n);
    if (text->size() > cap) text->erase(0, text->size() - cap);
  }

  // Shown every chunk read, before the cap applies.
  std::function<void(std::string_view)> watch;

  // Reads what is there; false at the end of the stream.
  bool read_some(size_t cap, bool keep_last) {
    char buf[16384];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        if (watch) watch(std::string_view(buf, size_t(n)));
        take(buf, size_t(n), cap, keep_last);
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && errno == EAGAIN;
    }
  }

  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

std::optional<std::string> environment_path() {
  if (const char* p = std::getenv("PATH")) return std::string(p);
  return std::nullopt;
}

std::optional<fs::path> locate(const Program& program) {
  const fs::path base = fs::path(program.name).filename();
  if (const char* bin = std::getenv(kBinFolderVariable); bin && *bin && !base.empty()) {
    fs::path fake = fs::path(bin) / base;
    if (regular_file(fake)) return fake;
  }
  for (const auto& p : program.fixed)
    if (regular_file(p)) return p;
  if (program.search) {
    std::string_view rest = *program.search;
    for (;;) {
      size_t colon = rest.find(':');
      fs::path folder(std::string(rest.substr(0, colon)));
      fs::path candidate = (folder.empty() ? fs::path(".") : folder) / base;
      if (!base.empty() && regular_file(candidate)) return candidate;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (program.fixed.empty() && !program.search && program.name.find('/') != std::string::npos)
    return fs::path(program.name);
  return std::nullopt;
}

Result<Running> Running::start(Options options) {
  auto path = locate(options.program);
  if (!path) return fail(os_error_text(ENOENT));
  SpawnOptions o;
  o.program = path->native();
  o.args = options.args;
  o.env_clear = options.env_clear;
  o.env_set = options.env_set;
  o.env_remove = options.env_remove;
  o.cwd = options.cwd;
  o.stdin_mode = options.stdin_mode;
  o.stdout_mode = options.stdout_mode;
  o.stderr_mode = options.stderr_mode;
  o.new_process_group = options.new_process_group;
  auto child = spawn(o);
  if (!child) return fail(child.error());
  Running r;
  r.options_ = std::move(options);
  r.path_ = std::move(*path);
  r.child_ = std::move(*child);
  r.started_ = std::chrono::steady_clock::now();
  return r;
}

Result<Ran> Running::wait() {
  if (child_.pid() <= 0) return fail("no process");
  child_.close_stdin();
  Ran ran;
  ran.path = path_;
  const size_t cap = options_.cap;
  const bool keep_last = options_.keep_last;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (options_.timeout) deadline = started_ + *options_.timeout;
  // The stall limit runs from the start, then from the last progress.
  auto last_progress = started_;
  auto stall_at = [&]() -> std::optional<std::chrono::steady_clock::time_point> {
    if (!options_.stall) return std::nullopt;
    return last_progress + *options_.stall;
  };
  auto first_limit = [&]() -> std::optional<std::chrono::steady_clock::time_point> {
    auto s = stall_at();
    if (!deadline) return s;
    if (!s) return deadline;
    return std::min(*deadline, *s);
  };
  auto left = [&]() -> std::optional<std::chrono::milliseconds> {
    auto limit = first_limit();
    if (!limit) return std::nullopt;
    auto d = std::chrono::ceil<std::chrono::milliseconds>(*limit - std::chrono::steady_clock::now());
    return std::max(d, std::chrono::milliseconds(0));
  };

  // The Child keeps owning its pipe ends; they are read here and closed with it.
  Capture streams[2];
  streams[0].fd = child_.stdout_fd(), streams[0].text = &ran.out;
  streams[1].fd = child_.stderr_fd(), streams[1].text = &ran.err;
  if (options_.stall) {
    streams[1].watch = [&](std::string_view chunk) {
      if (!options_.progress || options_.progress(chunk)) last_progress = std::chrono::steady_clock::now();
    };
  }
  std::vector<Capture*> open;
  for (auto& s : streams)
    if (s.fd >= 0) open.push_back(&s);
  bool ended = false, past_cap = false;
  while (!open.empty()) {
    auto remaining = left();
    if (remaining && remaining->count() == 0) break;
    auto slice = remaining ? std::min<std::chrono::milliseconds>(*remaining, kSlice) : kSlice;
    pollfd p[2];
    for (size_t i = 0; i < open.size(); ++i) p[i] = {open[i]->fd, POLLIN, 0};
    int n = ::poll(p, nfds_t(open.size()), int(slice.count()));
    if (n < 0 && errno != EINTR) return fail(last_os_error());
    std::vector<Capture*> still;
    for (size_t i = 0; i < open.size(); ++i) {
      if (n > 0 && p[i].revents && !open[i]->read_some(cap, keep_last)) continue;
      still.push_back(open[i]);
    }
    open = std::move(still);
    if (options_.stop_past_cap && !keep_last &&
        std::any_of(std::begin(streams), std::end(streams), [cap](const Capture& s) { return s.seen > cap; })) {
      past_cap = true;
      break;
    }
    if (!open.empty() && child_.try_wait()) {
      // Ended with its streams still open elsewhere: take what it wrote.
      for (auto* s : open) {
        ::fcntl(s->fd, F_SETFL, ::fcntl(s->fd, F_GETFL) | O_NONBLOCK);
        while (s->read_some(cap, keep_last)) {
          pollfd q{s->fd, POLLIN, 0};
          if (::poll(&q, 1, 0) <= 0) break;
        }
      }
      open.clear();
      ended = true;
    }
  }

  std::optional<ExitStatus> status;
  if (past_cap) {
    status = stop();
  } else if (ended) {
    status = child_.try_wait();
  } else if (auto remaining = left()) {
    status = child_.wait_for(*remaining);
  } else {
    auto s = child_.wait();
    if (!s) return fail(s.error());
    status = *s;
  }
  if (!status) {
    auto s = stall_at();
    if (s && std::chrono::steady_clock::now() >= *s && (!deadline || *s < *deadline)) ran.stalled = true;
    else ran.timed_out = true;
    status = stop();
  }
  ran.status = *status;
  for (const auto& s : streams) {
    if (s.fd < 0 || s.seen <= s.text->size()) continue;
    (&s == &streams[0] ? ran.out_cut : ran.err_cut) = true;
    log::warn(kLogTarget, fmt::format(fmt::runtime(kCutFormat), path_.native(), s.text->size(), s.seen),
              {{"stream", &s == &streams[0] ? "stdout" : "stderr"}});
  }
  return ran;
}

ExitStatus Running::stop() { return child_.stop(options_.grace); }

Result<Ran> run(Options options) {
  auto running = Running::start(std::move(options));
  if (!running) return fail(running.error());
  return running->wait();
}

}  // namespace velmora::outside
