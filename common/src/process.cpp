#include "velmora/process.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "velmora/os_error.hpp"
#include "velmora/thread_name.hpp"

extern char** environ;

namespace velmora {

namespace {

int pidfd_open(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

std::string env_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> build_env(const SpawnOptions& o) {
  std::vector<std::string> env;
  if (!o.env_clear)
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  auto erase_name = [&](const std::string& name) {
    std::erase_if(env, [&](const std::string& e) { return env_name(e) == name; });
  };
  for (auto& name : o.env_remove) erase_name(name);
  for (auto& [k, v] : o.env_set) {
    erase_name(k);
    env.push_back(k + "=" + v);
  }
  return env;
}

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// The stream ends a child gets, and the parent's ends of its pipes.
struct StreamSetup {
  int child_fd = -1;
  int parent_fd = -1;
};

Result<StreamSetup> make_stream(Stdio mode, bool is_input) {
  StreamSetup s;
  if (mode == Stdio::Null) {
    s.child_fd = open("/dev/null", (is_input ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    if (s.child_fd < 0) return fail(last_os_error());
  } else if (mode == Stdio::Pipe) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) < 0) return fail(last_os_error());
    s.child_fd = is_input ? p[0] : p[1];
    s.parent_fd = is_input ? p[1] : p[0];
  }
  return s;
}

}  // namespace

std::string ExitStatus::describe() const {
  if (signal == 0) return "exit status: " + std::to_string(code);
  std::string text = "signal: " + std::to_string(signal);
  if (const char* abbrev = sigabbrev_np(signal)) text += std::string(" (SIG") + abbrev + ")";
  return text;
}

ExitStatus ExitStatus::from_wait_status(int status) {
  ExitStatus s;
  if (WIFEXITED(status))
    s.code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    s.signal = WTERMSIG(status);
  return s;
}

std::string read_proc_file(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) text.clear();
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

bool is_executable_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_on_path(const std::string& program, const std::string& path_var) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return program;
  size_t start = 0;
  while (true) {
    size_t colon = path_var.find(':', start);
    std::string dir = path_var.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return std::nullopt;
}

namespace {

// What a new child does between its start and its exec, all prepared by the
// parent: the child only makes system calls.
struct SpawnChild {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;
  pid_t parent = 0;
  int death_signal = 0;
  bool new_group = false;
  int stdio[3] = {-1, -1, -1};
  int extra_count = 0;
  const int* extra_targets = nullptr;
  int* extra_sources = nullptr;
  int extra_floor = 3;
  // The child's errno when it fails before its exec; 0 once it has exec'd.
  volatile int error = 0;
  // The kernel's forms of the default action and of an empty signal mask.
  struct {
    void (*handler)(int) = SIG_DFL;
    unsigned long flags = 0;
    void (*restorer)() = nullptr;
    uint64_t mask = 0;
  } default_action;
  uint64_t no_signals = 0;
};

#define VELMORA_CHILD_CODE __attribute__((no_sanitize("address", "thread", "undefined"), noinline))

VELMORA_CHILD_CODE long child_call(long n, long a = 0, long b = 0, long c = 0, long d = 0) {
  long r = syscall(n, a, b, c, d);
  return r < 0 ? -long(errno) : r;
}

[[noreturn]] VELMORA_CHILD_CODE void child_failed(SpawnChild* c, long result) {
  c->error = int(-result);
  for (;;) child_call(SYS_exit, 127);
}

// Runs in the child, on its own stack, sharing the parent's memory while the
// parent waits for its exec (clone with CLONE_VM | CLONE_VFORK, as
// posix_spawn works): no allocation, no lock, no library call but raw system
// calls, and no sanitizer instrumentation, whose state belongs to the
// suspended parent thread. A fork() here would run the sanitizers' and the
// allocator's code in a copy of a many-threaded process, where a lock another
// thread held at the fork is never let go.
[[noreturn]] VELMORA_CHILD_CODE int run_child(void* arg) {
  auto* c = static_cast<SpawnChild*>(arg);
  long r = 0;
  // Every handler back to the default first: all signals are blocked (by the
  // parent, before the start), and a handler of the parent must never run
  // here, in its memory. Ignored signals would stay ignored across the exec.
  for (long s = 1; s < 65; ++s)
    if (s != SIGKILL && s != SIGSTOP) child_call(SYS_rt_sigaction, s, long(&c->default_action), 0, 8);
  if (c->new_group && (r = child_call(SYS_setpgid, 0, 0)) < 0) child_failed(c, r);
  if (c->death_signal) {
    if ((r = child_call(SYS_prctl, PR_SET_PDEATHSIG, c->death_signal)) < 0) child_failed(c, r);
    if (child_call(SYS_getppid) != c->parent) child_failed(c, -ESRCH);
  }
  for (long target = 0; target < 3; ++target) {
    int fd = c->stdio[target];
    if (fd < 0) continue;
    if (fd == target)  // already in place: only let it through the exec
      r = child_call(SYS_fcntl, fd, F_SETFD, 0);
    else
      r = child_call(SYS_dup3, fd, target, 0);
    if (r < 0) child_failed(c, r);
  }
  for (int i = 0; i < c->extra_count; ++i) {
    if ((r = child_call(SYS_fcntl, c->extra_sources[i], F_DUPFD_CLOEXEC, c->extra_floor)) < 0) child_failed(c, r);
    c->extra_sources[i] = int(r);
  }
  for (int i = 0; i < c->extra_count; ++i)
    if ((r = child_call(SYS_dup3, c->extra_sources[i], c->extra_targets[i], 0)) < 0) child_failed(c, r);
  if (c->cwd && (r = child_call(SYS_chdir, long(c->cwd))) < 0) child_failed(c, r);
  child_call(SYS_rt_sigprocmask, SIG_SETMASK, long(&c->no_signals), 0, 8);
  r = child_call(SYS_execve, long(c->path), long(c->argv), long(c->envp));
  child_failed(c, r);
}

// Starts the child and returns once it has exec'd or ended (c.error then
// says why); -1 with c.error set when it could not start.
pid_t start_child(SpawnChild& c) {
  constexpr size_t kStack = 64 * 1024;
  void* stack = mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    c.error = errno;
    return -1;
  }
  // libc's own clone, past any sanitizer's wrapper of it: the wrappers treat
  // a clone as a fork and reset state that the child here shares.
  using CloneFn = int (*)(int (*)(void*), void*, int, void*, ...);
  static const CloneFn libc_clone = [] {
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    void* fn = libc ? dlsym(libc, "clone") : nullptr;
    return fn ? reinterpret_cast<CloneFn>(fn) : &::clone;
  }();
  // Every signal blocked, the C library's own ones included (which
  // pthread_sigmask leaves through), until the child has put its handlers
  // back to the defaults.
  uint64_t all = ~uint64_t(0), before = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &before, sizeof all);
  pid_t pid = libc_clone(run_child, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &c);
  int e = errno;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &before, nullptr, sizeof before);
  munmap(stack, kStack);
  if (pid < 0) c.error = e;
  return pid;
}

// The kernel sends a child's parent-death signal when the thread that
// started it ends, not the process: a child started from a pool thread that
// ends after idling would get it with its parent alive. Such children are
// started from the main thread, which lasts as long as the process, or else
// from this thread, which does too.
class LastingStarter {
 public:
  static LastingStarter& get() {
    // Never destroyed: the thread runs until the process ends.
    static LastingStarter* starter = new LastingStarter;
    return *starter;
  }
  pid_t start(SpawnChild& c) {
    if (syscall(SYS_gettid) == getpid() || std::this_thread::get_id() == thread_id_) return start_child(c);
    std::promise<pid_t> done;
    auto started = done.get_future();
    {
      std::lock_guard lk(m_);
      jobs_.push_back([&c, &done] { done.set_value(start_child(c)); });
    }
    cv_.notify_one();
    return started.get();
  }

 private:
  LastingStarter() {
    std::thread t([this] {
      set_thread_name("velmora-starter");
      for (;;) {
        std::unique_lock lk(m_);
        cv_.wait(lk, [this] { return !jobs_.empty(); });
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lk.unlock();
        job();
      }
    });
    thread_id_ = t.get_id();
    t.detach();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::thread::id thread_id_;
};

}  // namespace

Result<Child> spawn(const SpawnOptions& o) {
  std::vector<std::string> env = build_env(o);

  std::string path_var = kDefaultPath;
  bool path_given = false;
  for (auto& [k, v] : o.env_set)
    if (k == "PATH") path_var = v, path_given = true;
  if (!path_given)
    if (const char* p = getenv("PATH")) path_var = p;
  auto program = find_on_path(o.program, path_var);
  if (!program) return fail(os_error_text(ENOENT));

  std::vector<std::string> argv_text;
  argv_text.push_back(o.arg0 ? *o.arg0 : o.program);
  argv_text.insert(argv_text.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string cwd = o.cwd ? o.cwd->string() : std::string();

  auto in = make_stream(o.stdin_mode, true);
  if (!in) return fail(in.error());
  auto out = make_stream(o.stdout_mode, false);
  if (!out) {
    close_fd(in->child_fd), close_fd(in->parent_fd);
    return fail(out.error());
  }
  auto err = make_stream(o.stderr_mode, false);
  StreamSetup* all[] = {&*in, &*out};
  auto close_all = [&] {
    for (auto* s : all) close_fd(s->child_fd), close_fd(s->parent_fd);
    if (err) close_fd(err->child_fd), close_fd(err->parent_fd);
  };
  if (!err) {
    close_all();
    return fail(err.error());
  }
  SpawnChild child;
  child.path = program->c_str();
  child.argv = argv.data();
  child.envp = envp.data();
  child.cwd = cwd.empty() ? nullptr : cwd.c_str();
  child.parent = getpid();
  child.death_signal = o.parent_death_signal;
  child.new_group = o.new_process_group;
  child.stdio[0] = in->child_fd, child.stdio[1] = out->child_fd, child.stdio[2] = err->child_fd;
  // The child moves the extra descriptors out of the way first, so an entry's
  // target number never closes another entry's source.
  std::vector<int> extra_targets, extra_sources;
  child.extra_floor = 3;
  for (auto& [target, source] : o.extra_fds) {
    extra_targets.push_back(target);
    extra_sources.push_back(source);
    child.extra_floor = std::max({child.extra_floor, target + 1, source + 1});
  }
  child.extra_count = int(extra_targets.size());
  child.extra_targets = extra_targets.data();
  child.extra_sources = extra_sources.data();

  pid_t pid = child.death_signal ? LastingStarter::get().start(child) : start_child(child);
  for (int fd : child.stdio)
    if (fd >= 0) close(fd);
  in->child_fd = out->child_fd = err->child_fd = -1;
  if (pid < 0) {
    close_all();
    return fail(os_error_text(child.error));
  }
  if (child.error != 0) {  // the child ended before its exec
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close_all();
    return fail(os_error_text(child.error));
  }

  Child c;
  c.pid_ = pid;
  c.pidfd_ = pidfd_open(pid);
  if (c.pidfd_ >= 0) fcntl(c.pidfd_, F_SETFD, FD_CLOEXEC);
  c.in_ = in->parent_fd;
  c.out_ = out->parent_fd;
  c.err_ = err->parent_fd;
  return c;
}

Child::Child(Child&& o) noexcept { *this = std::move(o); }

Child& Child::operator=(Child&& o) noexcept {
  if (this == &o) return *this;
  release();
  pid_ = std::exchange(o.pid_, -1);
  pidfd_ = std::exchange(o.pidfd_, -1);
  in_ = std::exchange(o.in_, -1);
  out_ = std::exchange(o.out_, -1);
  err_ = std::exchange(o.err_, -1);
  status_ = std::exchange(o.status_, std::nullopt);
  reaped_.store(o.reaped_.exchange(false), std::memory_order_release);
  return *this;
}

Child::~Child() { release(); }

void Child::release() {
  close_fds();
  close_fd(pidfd_);
  if (pid_ > 0 && !status_) reap_in_background(pid_);
  pid_ = -1;
  status_.reset();
  reaped_.store(false, std::memory_order_release);
}

void Child::set_status(int wait_status) {
  status_ = ExitStatus::from_wait_status(wait_status);
  reaped_.store(true, std::memory_order_release);
}

void Child::close_fds() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

void Child::close_stdin() { close_fd(in_); }

std::optional<ExitStatus> Child::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  int status;
  pid_t r;
  do r = waitpid(pid_, &status, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == pid_) set_status(status);
  return status_;
}

Result<ExitStatus> Child::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return fail("no process");
  int status;
  pid_t r;
  do r = waitpid(pid_, &status, 0);
  while (r < 0 && errno == EINTR);
  if (r < 0) return fail(last_os_error());
  set_status(status);
  return *status_;
}

std::optional<ExitStatus> Child::wait_for(Nanos timeout) {
  if (auto s = try_wait()) return s;
  if (pid_ <= 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      poll(&p, 1, int(left.count()) + 1);
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));  // no pidfd: poll the status
    }
    if (auto s = try_wait()) return s;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
}

Result<Output> Child::wait_with_output() {
  close_stdin();
  Output o;
  std::string* sinks[2] = {&o.stdout_text, &o.stderr_text};
  int* fds[2] = {&out_, &err_};
  while (out_ >= 0 || err_ >= 0) {
    pollfd p[2];
    int idx[2];
    int n = 0;
    for (int i = 0; i < 2; ++i)
      if (*fds[i] >= 0) p[n] = {*fds[i], POLLIN, 0}, idx[n++] = i;
    if (poll(p, nfds_t(n), -1) < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    for (int k = 0; k < n; ++k) {
      if (!p[k].revents) continue;
      char buf[8192];
      ssize_t r = read(p[k].fd, buf, sizeof buf);
      if (r > 0)
        sinks[idx[k]]->append(buf, size_t(r));
      else if (r == 0 || (errno != EINTR && errno != EAGAIN))
        close_fd(*fds[idx[k]]);
    }
  }
  auto s = wait();
  if (!s) return fail(s.error());
  o.status = *s;
  return o;
}

ExitStatus Child::stop(Nanos grace) {
  if (auto s = try_wait()) return *s;
  send_signal(SIGTERM);
  if (auto s = wait_for(grace)) return *s;
  send_signal(SIGKILL);
  auto s = wait();
  return s ? *s : ExitStatus{0, SIGKILL};
}

bool Child::send_signal(int sig) const {
  if (pid_ <= 0 || reaped()) return false;
  // Through the pidfd when there is one: it cannot hit a recycled pid.
  if (pidfd_ >= 0) return syscall(SYS_pidfd_send_signal, pidfd_, sig, nullptr, 0) == 0;
  return kill(pid_, sig) == 0;
}

Result<Output> run_and_capture(SpawnOptions options) {
  options.stdin_mode = Stdio::Null;
  options.stdout_mode = Stdio::Pipe;
  options.stderr_mode = Stdio::Pipe;
  auto child = spawn(options);
  if (!child) return fail(child.error());
  return child->wait_with_output();
}

// ---- background reaping ----

RunLoop& utility_loop() {
  static RunLoop* loop = [] {
    std::promise<RunLoop*> ready;
    std::thread([&ready] {
      set_thread_name("velmora-utility");
      // Never destroyed: the thread runs until the process ends.
      auto* l = new RunLoop;
      ready.set_value(l);
      l->run();
    }).detach();
    return ready.get_future().get();
  }();
  return *loop;
}

namespace {

struct Reaper {
  struct Entry {
    uint64_t generation = 0;
    int pidfd = -1;
    RunLoop::FdId source = 0;
  };
  std::mutex mu;
  std::condition_variable idle;
  std::map<pid_t, Entry> table;
  uint64_t next_generation = 1;

  // On the utility loop.
  void drop(pid_t pid) {
    std::lock_guard lock(mu);
    auto it = table.find(pid);
    if (it == table.end()) return;
    if (it->second.source) utility_loop().remove_fd(it->second.source);
    if (it->second.pidfd >= 0) close(it->second.pidfd);
    table.erase(it);
    if (table.empty()) idle.notify_all();
  }

  // On the utility loop: reaps if the child has ended. True when it is gone.
  static bool reap(pid_t pid) {
    int status;
    pid_t r;
    do r = waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) {
      do r = waitpid(pid, &status, 0);
      while (r < 0 && errno == EINTR);
    }
    // Reaped now, or an error (not our child, or reaped elsewhere): either
    // way nothing is left to wait for.
    return r < 0 || WIFEXITED(status) || WIFSIGNALED(status);
  }

  void arm(pid_t pid, uint64_t generation) {
    RunLoop& loop = utility_loop();
    {
      std::lock_guard lock(mu);
      auto it = table.find(pid);
      if (it == table.end() || it->second.generation != generation) return;  // replaced
      // A watch that was there before is replaced by this one.
      if (it->second.source) loop.remove_fd(it->second.source), it->second.source = 0;
      if (it->second.pidfd >= 0) close(it->second.pidfd), it->second.pidfd = -1;
      int fd = pidfd_open(pid);
      if (fd >= 0) {
        auto id = loop.add_fd(fd, EPOLLIN, [this, pid](uint32_t) {
          if (reap(pid)) drop(pid);
        });
        if (id) {
          it->second.pidfd = fd;
          it->second.source = *id;
          return;
        }
        close(fd);
      }
    }
    // No such process (already reaped), or no pidfd: try once and forget it.
    int status;
    waitpid(pid, &status, WNOHANG);
    drop(pid);
  }
};

Reaper& reaper() {
  static Reaper* r = new Reaper;  // used by detached threads until exit
  return *r;
}

}  // namespace

namespace {

// The pid in /proc/<pid>/stat's parent field: the field after the state that
// follows the command's closing parenthesis. 0 when it cannot be read.
pid_t parent_of(pid_t pid) {
  const std::string stat = read_proc_file(pid, "stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return 0;
  return pid_t(std::atoi(stat.c_str() + close + 4));
}

// The children of every thread of this process, as the kernel lists them.
std::vector<pid_t> own_children() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string tid = it->path().filename().string();
    const std::string list = read_proc_file(getpid(), ("task/" + tid + "/children").c_str());
    const char* at = list.c_str();
    for (char* next = nullptr;; at = next) {
      const long pid = std::strtol(at, &next, 10);
      if (next == at) break;
      if (pid > 0) out.push_back(pid_t(pid));
    }
  }
  return out;
}

// Waits until every pidfd of `fds` is readable (its process has ended) or
// `limit` has passed; those that ended are closed and dropped.
void wait_ended(std::vector<int>& fds, Nanos limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!fds.empty()) {
    std::vector<pollfd> polled;
    for (int fd : fds) polled.push_back({fd, POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const int n = poll(polled.data(), polled.size(), int(std::max<int64_t>(left.count(), 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    std::vector<int> running;
    for (const pollfd& p : polled) {
      if (p.revents) close(p.fd);
      else running.push_back(p.fd);
    }
    fds = std::move(running);
    if (n == 0) return;
  }
}

}  // namespace

void end_children(Nanos grace) {
  std::vector<int> fds;
  const pid_t self = getpid();
  for (pid_t pid : own_children()) {
    const int fd = pidfd_open(pid);
    if (fd < 0) continue;
    // The pid may have been reaped and taken by another process since the
    // list was read: only one that is still our child is ours to end.
    if (parent_of(pid) != self) {
      close(fd);
      continue;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fds.push_back(fd);
  }
  for (int fd : fds) (void)syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
  wait_ended(fds, grace);
  for (int fd : fds) (void)syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
  wait_ended(fds, grace);
  for (int fd : fds) close(fd);
}

void reap_in_background(pid_t pid) {
  if (pid < 1) return;
  Reaper& r = reaper();
  uint64_t generation;
  {
    std::lock_guard lock(r.mu);
    generation = r.next_generation++;
    r.table[pid].generation = generation;
  }
  utility_loop().post([&r, pid, generation] { r.arm(pid, generation); });
}

size_t background_reaper_pending() {
  std::lock_guard lock(reaper().mu);
  return reaper().table.size();
}

bool wait_background_reaper_idle(Nanos timeout) {
  Reaper& r = reaper();
  std::unique_lock lock(r.mu);
  return r.idle.wait_for(lock, timeout, [&] { return r.table.empty(); });
}

// ---- watching other processes ----

ProcessWatch::ProcessWatch(ProcessWatch&& o) noexcept { *this = std::move(o); }

ProcessWatch& ProcessWatch::operator=(ProcessWatch&& o) noexcept {
  if (this == &o) return *this;
  reset();
  loop_ = std::exchange(o.loop_, nullptr);
  id_ = std::exchange(o.id_, 0);
  pidfd_ = std::exchange(o.pidfd_, -1);
  return *this;
}

ProcessWatch::~ProcessWatch() { reset(); }

void ProcessWatch::reset() {
  if (loop_ && id_) loop_->remove_fd(id_);
  if (pidfd_ >= 0) close(pidfd_);
  loop_ = nullptr;
  id_ = 0;
  pidfd_ = -1;
}

Result<ProcessWatch> ProcessWatch::start(RunLoop& loop, pid_t pid, std::function<void()> on_exit) {
  if (pid < 1) return fail(os_error_text(ESRCH));
  int fd = pidfd_open(pid);
  if (fd < 0) return fail(last_os_error());
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  ProcessWatch w;
  w.loop_ = &loop;
  w.pidfd_ = fd;
  // Once: a pidfd stays readable after the process has gone.
  auto fired = std::make_shared<bool>(false);
  auto id = loop.add_fd(fd, EPOLLIN, [fired, cb = std::move(on_exit)](uint32_t) {
    if (*fired) return;
    *fired = true;
    cb();
  });
  if (!id) return fail(id.error());
  w.id_ = *id;
  return w;
}

Result<ProcessWatch> watch_parent_death(RunLoop& loop, std::function<void()> on_death) {
  pid_t parent = getppid();
  auto w = ProcessWatch::start(loop, parent, on_death);
  if (!w || getppid() != parent) {
    // The parent went before or while the watch was set up.
    loop.post(std::move(on_death));
    return ProcessWatch();
  }
  return w;
}

bool set_parent_death_signal(int sig) {
  pid_t parent = getppid();
  if (prctl(PR_SET_PDEATHSIG, sig) < 0) return false;
  return getppid() == parent;
}

}  // namespace velmora
