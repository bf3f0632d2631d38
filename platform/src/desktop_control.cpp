// The simulated desktop's control socket.
#include "platform/desktop_control.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "platform/desktop_dialogs.hpp"
#include "platform/desktop_scenario.hpp"
#include "platform/input/input_control.hpp"
#include "platform/input/keyboard_control.hpp"
#include "platform/media_control.hpp"
#include "platform/audio_tap.hpp"
#include "platform/input/trackpad.hpp"
#include "platform/workspace_open.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/json.hpp"
#include "velmora/os_error.hpp"

namespace velmora::platform {

namespace {

constexpr size_t kMaxLine = 64 * 1024;
constexpr size_t kMaxClients = 16;
// Connections told to go whose threads have not left yet, beyond the places.
constexpr size_t kMaxLeaving = 16;
constexpr std::string_view kTooLong = R"({"ok":false,"error":"line longer than 65536 bytes"})";
constexpr std::string_view kTooManyClients =
    R"({"ok":false,"error":"too many control connections at once, each running a command; try again"})" "\n";

using Commands = std::map<std::string, DesktopControl::Command, std::less<>>;

json::Value rectJson(const Rect& r) { return json::Array{r.x, r.y, r.width, r.height}; }

json::Value windowJson(const WindowState& w) {
  json::Array spaces;
  for (uint64_t s : w.spec.spaces) spaces.emplace_back(s);
  json::Object out{{"id", w.spec.id},       {"pid", w.spec.pid},          {"title", w.spec.title},
                      {"frame", rectJson(w.spec.frame)}, {"level", w.spec.level}, {"alpha", w.spec.alpha},
                      {"spaces", spaces},      {"order", w.order},           {"onScreen", w.onScreen},
                      {"minimized", w.spec.minimized}, {"ignoresMouseEvents", w.spec.ignoresMouseEvents}};
  // Overlay windows: this process's window-server windows give their shape.
  if (!w.shape.empty()) {
    json::Array shape;
    for (const Rect& r : w.shape) shape.push_back(rectJson(r));
    out["shape"] = shape;
  }
  return out;
}

json::Value displayJson(const DisplayState& d) {
  json::Array spaces;
  for (const auto& s : d.spaces)
    spaces.emplace_back(json::Object{{"id", s.id}, {"type", s.type == spacetype::fullscreen ? "fullscreen" : "user"}});
  return json::Object{{"id", d.id},
                      {"uuid", d.uuid},
                      {"name", d.name},
                      {"bounds", rectJson(d.bounds)},
                      {"visibleFrame", rectJson(d.visibleFrame)},
                      {"main", d.main},
                      {"notchHeight", d.notchHeight},
                      {"notchWidth", d.notchWidth},
                      {"scale", d.scale},
                      {"spaces", spaces},
                      {"currentSpace", d.currentSpace}};
}

json::Value appJson(const RunningApp& a) {
  auto opt = [](const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); };
  static const char* kPolicies[] = {"regular", "accessory", "prohibited"};
  return json::Object{{"pid", a.pid},
                      {"bundleId", opt(a.bundleId)},
                      {"name", opt(a.name)},
                      {"activationPolicy", kPolicies[std::clamp(a.activationPolicy, 0, 2)]},
                      {"finishedLaunching", a.finishedLaunching},
                      {"hidden", a.hidden},
                      {"active", a.active},
                      {"executablePath", opt(a.executablePath)}};
}

// Reads a required integer argument; false and an error text when it is missing or wrong.
template <class T>
bool commandArg(const json::Object& o, std::string_view key, T& out, std::string& error) {
  const json::Value* v = o.find(key);
  int64_t i = 0;
  if (!v || !v->is_integer() || !v->get_i64(&i) || i < 0) {
    error = fmt::format("{}: expected a non-negative integer", key);
    return false;
  }
  out = static_cast<T>(i);
  return true;
}

bool commandArgNumber(const json::Object& o, std::string_view key, double& out, std::string& error) {
  const json::Value* v = o.find(key);
  if (!v || !v->is_number()) {
    error = fmt::format("{}: expected a number", key);
    return false;
  }
  out = v->as_double();
  return true;
}

// The record fields of a command: every member but "id" and "cmd".
json::Value recordOf(const json::Object& o) {
  json::Object rest;
  for (const auto& m : o)
    if (m.key != "id" && m.key != "cmd") rest.push_back(m.key, m.value);
  return rest;
}

json::Object runCommand(SimDesktop& d, const json::Object& o, std::string& error, const Commands* extra) {
  const json::Value* cmdv = o.find("cmd");
  if (!cmdv || !cmdv->is_string()) {
    error = "cmd: expected a string";
    return {};
  }
  const std::string& cmd = cmdv->as_string();
  uint32_t window = 0, display = 0;
  int pid = 0;
  auto need = [&](bool ok, const char* what) {
    if (!ok && error.empty()) error = what;
    return ok;
  };
  if (cmd == "windows") {
    json::Array list;
    for (const auto& w : d.windows()) list.push_back(windowJson(w));
    return {{"windows", list}};
  }
  if (cmd == "displays") {
    json::Array list;
    for (const auto& x : d.displays()) list.push_back(displayJson(x));
    return {{"displays", list}};
  }
  if (cmd == "apps") {
    json::Array list;
    for (const auto& a : d.apps()) list.push_back(appJson(a));
    return {{"apps", list}, {"frontPid", d.frontPid()}};
  }
  if (cmd == "open") {
    auto spec = readWindowSpec(recordOf(o), "");
    if (!spec) return error = spec.error(), json::Object{};
    uint32_t id = d.openWindow(*spec);
    if (need(id != 0, "no running application has that pid, or the window id is taken")) return {{"window", id}};
    return {};
  }
  if (cmd == "close") {
    if (commandArg(o, "window", window, error) && need(d.closeWindow(window), "no such window")) return {};
    return {};
  }
  if (cmd == "move" || cmd == "resize") {
    double a = 0, b = 0;
    bool move = cmd == "move";
    if (!commandArg(o, "window", window, error) || !commandArgNumber(o, move ? "x" : "width", a, error) ||
        !commandArgNumber(o, move ? "y" : "height", b, error))
      return {};
    need(move ? d.moveWindow(window, {a, b}) : d.resizeWindow(window, {a, b}), "no such window");
    return {};
  }
  if (cmd == "raise" || cmd == "minimize" || cmd == "unminimize") {
    if (!commandArg(o, "window", window, error)) return {};
    bool ok = cmd == "raise" ? d.raiseWindow(window) : d.setWindowMinimized(window, cmd == "minimize");
    need(ok, "no such window");
    return {};
  }
  if (cmd == "launch") {
    auto spec = readAppSpec(recordOf(o), "");
    if (!spec) return error = spec.error(), json::Object{};
    return {{"pid", d.launchApp(*spec)}};
  }
  if (cmd == "activate" || cmd == "quit" || cmd == "hide" || cmd == "unhide") {
    if (!commandArg(o, "pid", pid, error)) return {};
    const bool ok = cmd == "activate" ? d.activateApp(pid)
                    : cmd == "quit"   ? d.quitApp(pid)
                                      : d.setAppHidden(pid, cmd == "hide");
    need(ok, "no such application");
    return {};
  }
  if (cmd == "add_display") {
    auto spec = readDisplaySpec(recordOf(o), "");
    if (!spec) return error = spec.error(), json::Object{};
    return {{"display", d.addDisplay(*spec)}};
  }
  if (cmd == "remove_display") {
    if (commandArg(o, "display", display, error)) need(d.removeDisplay(display), "no such display");
    return {};
  }
  if (cmd == "switch_space") {
    uint64_t space = 0;
    if (commandArg(o, "display", display, error) && commandArg(o, "space", space, error))
      need(d.switchSpace(display, space), "no such display or space on it");
    return {};
  }
  if (cmd == "post") {
    InputEvent ev;
    const json::Value* type = o.find("type");
    if (!need(type && type->is_string() && !type->as_string().empty(), "type: expected a string")) return {};
    ev.type = type->as_string();
    if (o.find("keyCode") && !commandArg(o, "keyCode", ev.keyCode, error)) return {};
    if (o.find("flags") && !commandArg(o, "flags", ev.flags, error)) return {};
    if (o.find("x") && !commandArgNumber(o, "x", ev.location.x, error)) return {};
    if (o.find("y") && !commandArgNumber(o, "y", ev.location.y, error)) return {};
    // Hardware input of the event system, answered once it has been handled.
    auto& events = input::EventSystem::shared();
    d.postInput(ev);
    events.waitUntilIdle(std::chrono::seconds(10));
    return {};
  }
  if (cmd == "set_power") {
    // Low Power Mode and the power source, each only when given.
    const json::Value* low = o.find("lowPowerMode");
    const json::Value* battery = o.find("onBattery");
    const json::Value* percent = o.find("percent");
    const json::Value* charging = o.find("charging");
    int64_t level = 0;
    if (!need(!low || low->is_bool(), "lowPowerMode: expected a boolean") ||
        !need(!battery || battery->is_bool(), "onBattery: expected a boolean") ||
        !need(!percent || (percent->get_i64(&level) && level >= 0 && level <= 100), "percent: expected 0 to 100") ||
        !need(!charging || charging->is_bool(), "charging: expected a boolean") ||
        !need(!(battery && charging && battery->as_bool() && charging->as_bool()),
              "charging: a battery that powers the machine does not charge"))
      return {};
    if (low) d.setLowPower(low->as_bool());
    if (battery || percent || charging) {
      BatterySpec b = d.battery();
      b.present = true;
      if (battery) b.onBattery = battery->as_bool();
      if (percent) b.percent = static_cast<int>(level);
      if (charging) b.charging = charging->as_bool();
      else if (battery) b.charging = b.charging && !b.onBattery;
      // A charging battery is on the mains.
      if (b.charging) b.onBattery = false;
      d.setBattery(b);
    }
    return {};
  }
  if (cmd == "set_audio") {
    const json::Value* playing = o.find("playing");
    if (!commandArg(o, "pid", pid, error) || !need(playing && playing->is_bool(), "playing: expected a boolean"))
      return {};
    d.setPlaysAudio(pid, playing->as_bool());
    return {};
  }
  if (cmd == "dialogs") {
    json::Array list;
    for (const HeldDialog& h : HeldDialogs::shared().open()) {
      json::Array types;
      for (const std::string& t : h.request.allowedTypes) types.push_back(t);
      list.push_back(json::Object{{"dialog", h.id},
                                  {"kind", heldDialogKindText(h.request.kind)},
                                  {"title", h.request.title},
                                  {"allowedTypes", types},
                                  {"folder", h.request.folder},
                                  {"defaultName", h.request.defaultName}});
    }
    return {{"dialogs", list}};
  }
  if (cmd == "opened") {
    json::Array list;
    for (const OpenRequest& r : WorkspaceOpener::shared().opened())
      list.push_back(json::Object{{"kind", r.kind}, {"target", r.target}, {"activates", r.activates}});
    return {{"opened", list}};
  }
  if (cmd == "answer_dialog") {
    uint64_t id = 0;
    if (!commandArg(o, "dialog", id, error)) return {};
    const json::Value* path = o.find("path");
    const json::Value* cancel = o.find("cancel");
    const bool cancels = cancel && cancel->is_bool() && cancel->as_bool();
    if (cancels == (path != nullptr) || (path && !path->is_string()))
      return error = "expected \"path\" (a text) or \"cancel\": true", json::Object{};
    if (auto s = HeldDialogs::shared().answer(id, path ? std::optional<std::string>(path->as_string()) : std::nullopt);
        !s)
      error = s.error();
    return {};
  }
  if (auto result = input::runControlCommand(cmd, o)) {
    if (!*result) return error = result->error(), json::Object{};
    return std::move(**result);
  }
  if (extra)
    if (auto it = extra->find(cmd); it != extra->end()) {
      auto result = it->second(o);
      if (!result) return error = result.error(), json::Object{};
      return std::move(*result);
    }
  error = fmt::format("unknown command \"{}\"", cmd);
  return {};
}

std::string handleControlLine(SimDesktop& desktop, std::string_view line, const Commands* extra) {
  json::Object reply;
  auto doc = json::parse(line);
  std::string error;
  json::Object result;
  if (!doc) {
    error = doc.error().text();
  } else if (!doc->is_object()) {
    error = "expected a JSON object";
  } else {
    if (const json::Value* id = doc->find("id")) reply.push_back("id", *id);
    result = runCommand(desktop, doc->as_object(), error, extra);
  }
  reply.push_back("ok", error.empty());
  if (!error.empty())
    reply.push_back("error", error);
  else
    for (auto& m : result) reply.push_back(m.key, m.value);
  return json::write(reply);
}

}  // namespace

std::string DesktopControl::handleLine(SimDesktop& desktop, std::string_view line) {
  return handleControlLine(desktop, line, nullptr);
}

struct DesktopControl::Impl {
  SimDesktop* desktop = nullptr;
  // Shared while lines are handled, so a removed command is no longer running.
  std::shared_mutex commands_m;
  Commands commands;
  std::string path;
  int listen_fd = -1;
  int stop_pipe[2] = {-1, -1};
  std::thread thread;
  // How long a connection may wait on its peer: with nothing sent to it
  // and nothing waiting for it, or with an answer the peer does not read.
  std::chrono::milliseconds idle_limit{0};

  struct Client {
    std::string in;
    std::string out;
    bool discarding = false;  // inside an over-long line
  };
  // What the acceptor knows of a connection: when its peer last did
  // something, and whether a command of it is running (it is never dropped
  // then, however long the command waits).
  struct Slot {
    std::chrono::steady_clock::time_point active;
    bool busy = false;
    bool leaving = false;  // told to go to make room
  };
  // Each connection is served by a thread of its own, its lines in order:
  // a command that waits (a click whose modal panel is open) holds up only
  // its own connection, so another can answer the panel meanwhile. The
  // threads are detached, so one whose peer has gone leaves nothing to join
  // when the process ends without stopping the server; the server's end
  // waits until none is left. A connection's descriptor is closed only once
  // it has left `slots`, under the lock, so the acceptor never shuts down a
  // descriptor that has been reused.
  std::mutex connections_m;
  std::condition_variable connections_ended;
  std::map<int, Slot> slots;

  void serve() {
    while (true) {
      std::vector<pollfd> fds{{stop_pipe[0], POLLIN, 0}, {listen_fd, POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents) break;
      if (!(fds[1].revents & POLLIN)) continue;
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) continue;
      if (!admit(fd)) {
        // Told why, in the socket's own form, then closed.
        (void)!::send(fd, kTooManyClients.data(), kTooManyClients.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        continue;
      }
      std::thread([this, fd] {
        serveClient(fd);
        std::lock_guard lk(connections_m);
        slots.erase(fd);
        ::close(fd);
        connections_ended.notify_all();
      }).detach();
    }
    // The stop pipe stays readable, so every connection's poll sees it too.
    std::unique_lock lk(connections_m);
    connections_ended.wait(lk, [this] { return slots.empty(); });
  }

  // Takes a new connection in. When every place is taken, the connection
  // whose peer has been silent longest (and runs no command) makes room, so
  // peers that hold connections and send nothing cannot keep others out.
  // False when every place runs a command.
  bool admit(int fd) {
    std::lock_guard lk(connections_m);
    const auto now = std::chrono::steady_clock::now();
    size_t staying = 0;
    auto oldest = slots.end();
    for (auto it = slots.begin(); it != slots.end(); ++it) {
      if (it->second.leaving) continue;
      ++staying;
      if (!it->second.busy && (oldest == slots.end() || it->second.active < oldest->second.active)) oldest = it;
    }
    if (staying >= kMaxClients) {
      if (oldest == slots.end()) return false;
      // Its thread sees the hang-up, leaves and closes the descriptor.
      ::shutdown(oldest->first, SHUT_RDWR);
      oldest->second.leaving = true;
    }
    // Threads that have not left yet still count, within a bound.
    if (slots.size() >= kMaxClients + kMaxLeaving) return false;
    slots[fd] = Slot{now};
    return true;
  }

  void mark(int fd, bool busy) {
    std::lock_guard lk(connections_m);
    auto it = slots.find(fd);
    if (it == slots.end()) return;
    it->second.busy = busy;
    it->second.active = std::chrono::steady_clock::now();
  }

  void serveClient(int fd) {
    Client c;
    auto deadline = std::chrono::steady_clock::now() + idle_limit;
    while (true) {
      // Nothing more is read while an answer waits for its peer: a peer
      // that sends and never reads cannot grow it without bound.
      const bool reading = c.out.size() < kMaxLine;
      std::vector<pollfd> fds{{stop_pipe[0], POLLIN, 0},
                              {fd, static_cast<short>((reading ? POLLIN : 0) | (c.out.empty() ? 0 : POLLOUT)), 0}};
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;  // the peer let the time limit pass
      // Rounded up: a wait that returns early (a signal, a wake with nothing
      // done) leaves a fraction of a millisecond, which must not count as none.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      if (::poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX))) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents) break;
      bool drop = fds[1].revents & (POLLERR | POLLNVAL);
      bool progressed = false;
      if (!drop && reading && (fds[1].revents & (POLLIN | POLLHUP))) {
        drop = !readFrom(fd, c, progressed);
      } else if (!drop && (fds[1].revents & POLLHUP)) {
        drop = true;
      }
      if (!drop && !c.out.empty()) {
        ssize_t n = ::send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
          c.out.erase(0, static_cast<size_t>(n));
          progressed = true;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) drop = true;
      }
      if (drop) break;
      if (progressed) {
        deadline = std::chrono::steady_clock::now() + idle_limit;
        mark(fd, false);
      }
    }
  }

  // false when the peer has gone; `progressed` when it sent something.
  bool readFrom(int fd, Client& c, bool& progressed) {
    char buf[8192];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    progressed = true;
    c.in.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = c.in.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(c.in.data() + start, nl - start);
      if (c.discarding) {
        c.discarding = false;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
      if (line.size() > kMaxLine) {
        c.out += std::string(kTooLong) + "\n";
        continue;
      }
      mark(fd, true);
      {
        std::shared_lock lk(commands_m);
        c.out += handleControlLine(*desktop, line, &commands) + "\n";
      }
      mark(fd, false);
    }
    c.in.erase(0, start);
    if (c.in.size() > kMaxLine) {
      // Answer once, then skip the rest of that line.
      if (!c.discarding) c.out += std::string(kTooLong) + "\n";
      c.discarding = true;
      c.in.clear();
    }
    return true;
  }
};

DesktopControl::DesktopControl(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DesktopControl::~DesktopControl() {
  HeldDialogs::shared().removeAnswerer();
  if (impl_->thread.joinable()) {
    char b = 1;
    (void)!::write(impl_->stop_pipe[1], &b, 1);
    impl_->thread.join();
  }
  ::close(impl_->listen_fd);
  ::close(impl_->stop_pipe[0]);
  ::close(impl_->stop_pipe[1]);
  ::unlink(impl_->path.c_str());
  end_signals::keep_at_end(impl_->path);
}

const std::string& DesktopControl::path() const { return impl_->path; }

void DesktopControl::add_command(std::string name, Command command) {
  std::unique_lock lk(impl_->commands_m);
  impl_->commands[std::move(name)] = std::move(command);
}

void DesktopControl::remove_command(std::string_view name) {
  std::unique_lock lk(impl_->commands_m);
  if (auto it = impl_->commands.find(name); it != impl_->commands.end()) impl_->commands.erase(it);
}

Result<std::unique_ptr<DesktopControl>> DesktopControl::start(const std::string& folder, const std::string& program,
                                                              SimDesktop& desktop,
                                                              std::chrono::milliseconds idle_limit) {
  auto impl = std::make_unique<Impl>();
  impl->desktop = &desktop;
  impl->idle_limit = idle_limit;
  impl->path = fmt::format("{}/{}.{}.sock", folder, program, ::getpid());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (impl->path.size() >= sizeof addr.sun_path)
    return std::unexpected(fmt::format("control socket path {} is longer than {} bytes", impl->path,
                                       sizeof addr.sun_path - 1));
  std::memcpy(addr.sun_path, impl->path.c_str(), impl->path.size() + 1);
  impl->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (impl->listen_fd < 0) return std::unexpected(fmt::format("control socket: {}", last_os_error()));
  ::unlink(impl->path.c_str());  // a file left by an earlier process of this pid
  end_signals::remove_left_sockets(folder, program + ".");
  // Made without group or other access from the start, not changed after.
  // However the process ends, the socket goes with it: named for the end as
  // it is bound, so an end signal taken on another thread meanwhile finds it.
  mode_t old = ::umask(0177);
  const bool bound = end_signals::make_removed_at_end(
      impl->path, [&] { return ::bind(impl->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0; });
  ::umask(old);
  auto failed = [&](std::string what) {
    std::string why = last_os_error();
    ::close(impl->listen_fd);
    if (bound) {
      ::unlink(impl->path.c_str());
      end_signals::keep_at_end(impl->path);
    }
    return std::unexpected(fmt::format("{}: {}", what, why));
  };
  if (!bound || ::listen(impl->listen_fd, 8) < 0) return failed("control socket " + impl->path);
  if (::pipe2(impl->stop_pipe, O_CLOEXEC) < 0) return failed("control socket");
  // The simulated trackpad's commands (gesture, haptics).
  for (auto& [name, command] : input::trackpadCommands()) impl->commands[name] = std::move(command);
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->serve(); });
  auto control = std::unique_ptr<DesktopControl>(new DesktopControl(std::move(impl)));
  // Open and save panels without a display wait for an answer from here.
  HeldDialogs::shared().addAnswerer();
  // Physical keyboards and input sources (platform/src/input/keyboard_control.cpp).
  input::addKeyboardCommands(*control);
  // Audio output devices and now playing (platform/src/media_control.cpp).
  addMediaCommands(*control);
  // The audio tap's signal (platform/src/audio_tap.cpp).
  addAudioSignalCommands(*control);
  return control;
}

Result<std::unique_ptr<DesktopControl>> DesktopControl::startFromEnvironment(const std::string& program) {
  const char* folder = std::getenv(kControlEnv);
  if (!folder || !*folder) return std::unique_ptr<DesktopControl>();
  return start(folder, program, SimDesktop::shared());
}

}  // namespace velmora::platform
