// Running the programs bound to keys: on a thread of their own, input closed,
// both outputs captured for the failure log. A chatty long-running program
// (`tail -f`) must not grow our memory: each stream keeps its first 64 KiB
// and the rest is read and dropped.
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "actor/wm_controller/wm_controller.hpp"
#include "velmora/log.hpp"
#include "velmora/utf8.hpp"

namespace quarn_wm::actor::wm_controller {

namespace {

std::string debug_quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string lossy(const std::string& bytes) { return velmora::utf8::lossy(bytes); }

}  // namespace

std::vector<std::string> exec_arguments(const quarn_protocol::ExecCmd& cmd) {
  if (auto* list = std::get_if<std::vector<std::string>>(&cmd.value)) return *list;
  const auto& line = std::get<std::string>(cmd.value);
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t sp = line.find(' ', start);
    out.push_back(line.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  return out;
}

velmora::Result<ExecOutcome> run_bounded(const std::vector<std::string>& args) {
  velmora::SpawnOptions o;
  o.program = args.front();
  o.args.assign(args.begin() + 1, args.end());
  o.stdin_mode = velmora::Stdio::Null;
  o.stdout_mode = velmora::Stdio::Pipe;
  o.stderr_mode = velmora::Stdio::Pipe;
  auto child = velmora::spawn(o);
  if (!child) return std::unexpected(child.error());

  ExecOutcome out;
  struct Stream {
    int fd;
    std::string* kept;
    size_t* total;
  } streams[2] = {{child->stdout_fd(), &out.stdout_text, &out.stdout_total},
                  {child->stderr_fd(), &out.stderr_text, &out.stderr_total}};
  bool open[2] = {streams[0].fd >= 0, streams[1].fd >= 0};
  char buf[16384];
  while (open[0] || open[1]) {
    pollfd fds[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (open[i]) {
        fds[n] = {streams[i].fd, POLLIN, 0};
        which[n++] = i;
      }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t k = 0; k < n; ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Stream& s = streams[which[k]];
      ssize_t got = ::read(s.fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        open[which[k]] = false;
        continue;
      }
      *s.total += static_cast<size_t>(got);
      if (s.kept->size() < kExecOutputLimit)
        s.kept->append(buf, std::min(static_cast<size_t>(got), kExecOutputLimit - s.kept->size()));
    }
  }
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  out.status = *status;
  return out;
}

void run_exec(const quarn_protocol::ExecCmd& cmd) {
  auto args = exec_arguments(cmd);
  if (args.empty()) {
    velmora::log::error(kLogTarget, "Empty argument list passed to exec");
    return;
  }
  auto outcome = run_bounded(args);
  if (!outcome) {
    velmora::log::error(kLogTarget,
                        fmt::format("Failed to execute command {}: {}", debug_quoted(args.front()), outcome.error()));
    return;
  }
  if (outcome->status.success()) return;
  std::vector<std::string> rest;
  for (size_t i = 1; i < args.size(); ++i) rest.push_back(debug_quoted(args[i]));
  velmora::log::error(kLogTarget, fmt::format("Exec command exited with status {}: {} [{}]", outcome->status.describe(),
                                              debug_quoted(args.front()), fmt::join(rest, ", ")));
  velmora::log::error(kLogTarget, fmt::format("stdout: {}", lossy(outcome->stdout_text)));
  velmora::log::error(kLogTarget, fmt::format("stderr: {}", lossy(outcome->stderr_text)));
}

void exec_cmd(quarn_protocol::ExecCmd cmd) {
  std::thread([cmd = std::move(cmd)] { run_exec(cmd); }).detach();
}

}  // namespace quarn_wm::actor::wm_controller
