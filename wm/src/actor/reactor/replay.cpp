#include "actor/reactor/replay.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "model/window_info_forms.hpp"
#include "quarn_protocol/serde_codecs.hpp"
#include "sys/record_forms.hpp"
#include "velmora/os_error.hpp"
#include "velmora/ron.hpp"
#include "velmora/serde.hpp"
#include "velmora/utf8.hpp"

namespace quarn_wm::actor::reactor::replay {

namespace {

constexpr const char* kNotSerializable = "the enum variant Event::{} cannot be serialized";
constexpr mode_t kRecordMode = 0600;

using velmora::ron::Writer;
using velmora::serde::Codec;

template <class T>
bool put(Writer& w, const T& value) {
  return Codec<T>::write_ron(value, w);
}
bool put(Writer& w, std::int32_t pid) {
  w.integer(pid);
  return true;
}
bool put(Writer& w, std::uint64_t n) {
  w.integer(n);
  return true;
}
bool put(Writer& w, bool b) {
  w.boolean(b);
  return true;
}
template <class E>
  requires std::is_enum_v<E>
bool put(Writer& w, const E& e) {
  w.name(name_of(e));
  return true;
}
bool put(Writer& w, const Requested& r) {
  if (!w.open_tuple()) return false;
  w.element();
  w.boolean(r.value);
  w.close();
  return true;
}
bool put(Writer& w, const std::optional<TransactionId>& t) {
  if (!t) {
    w.none();
    return true;
  }
  if (!w.open_some() || !w.open_tuple()) return false;
  w.element();
  w.integer(*t);
  w.close();
  w.close();
  return true;
}
template <class E>
  requires std::is_enum_v<E>
bool put(Writer& w, const std::optional<E>& e) {
  if (!e) {
    w.none();
    return true;
  }
  if (!w.open_some()) return false;
  put(w, *e);
  w.close();
  return true;
}

// `Name(a,b)`: a newtype or tuple variant.
template <class... A>
bool tuple_variant(Writer& w, std::string_view name, const A&... fields) {
  if (!w.open_variant(name)) return false;
  bool ok = true;
  ((ok = ok && (w.element(), put(w, fields))), ...);
  w.close();
  return ok;
}

// `Name(f:a,g:b)`: a struct variant, fields in declaration order.
class StructVariant {
 public:
  StructVariant(Writer& w, std::string_view name) : w_(w), ok_(w.open_variant(name)) {}
  template <class T>
  StructVariant& field(std::string_view name, const T& value) {
    if (ok_) {
      w_.field(name);
      ok_ = put(w_, value);
    }
    return *this;
  }
  bool close() {
    if (ok_) w_.close();
    return ok_;
  }

 private:
  Writer& w_;
  bool ok_;
};

}  // namespace

bool is_recordable(const Event& event) {
  return std::visit(
      [](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        using E = Event;
        return std::is_same_v<T, E::ApplicationLaunched> || std::is_same_v<T, E::ApplicationTerminated> ||
               std::is_same_v<T, E::ApplicationThreadTerminated> || std::is_same_v<T, E::ApplicationActivated> ||
               std::is_same_v<T, E::ApplicationDeactivated> || std::is_same_v<T, E::ApplicationGloballyActivated> ||
               std::is_same_v<T, E::ApplicationGloballyDeactivated> ||
               std::is_same_v<T, E::ApplicationMainWindowChanged> || std::is_same_v<T, E::WindowsDiscovered> ||
               std::is_same_v<T, E::WindowCreated> || std::is_same_v<T, E::WindowDestroyed> ||
               std::is_same_v<T, E::WindowInvalidated> || std::is_same_v<T, E::WindowMinimized> ||
               std::is_same_v<T, E::WindowDeminiaturized> || std::is_same_v<T, E::WindowFrameChanged> ||
               std::is_same_v<T, E::WindowTitleChanged> || std::is_same_v<T, E::MenuOpened> ||
               std::is_same_v<T, E::MenuClosed> || std::is_same_v<T, E::MouseUp> || std::is_same_v<T, E::MouseMoved> ||
               std::is_same_v<T, E::SystemWoke> || std::is_same_v<T, E::RaiseCompleted> ||
               std::is_same_v<T, E::RaiseTimeout> || std::is_same_v<T, E::BindingModeChanged> ||
               std::is_same_v<T, E::Command>;
      },
      event.value);
}

velmora::Result<std::string> record_line(const Event& event) {
  using E = Event;
  const std::string_view name = event_name(event);
  if (!is_recordable(event)) return velmora::fail(fmt::format(kNotSerializable, name));
  Writer w;
  const bool ok = std::visit(
      [&](const auto& e) -> bool {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::ApplicationLaunched>)
          return StructVariant(w, name)
              .field("pid", e.pid)
              .field("info", e.info)
              .field("is_frontmost", e.is_frontmost)
              .field("main_window", e.main_window)
              .field("visible_windows", e.visible_windows)
              .field("window_server_info", e.window_server_info)
              .close();
        else if constexpr (std::is_same_v<T, E::ApplicationTerminated> ||
                           std::is_same_v<T, E::ApplicationThreadTerminated> ||
                           std::is_same_v<T, E::ApplicationDeactivated> ||
                           std::is_same_v<T, E::ApplicationGloballyActivated> ||
                           std::is_same_v<T, E::ApplicationGloballyDeactivated> || std::is_same_v<T, E::MenuOpened> ||
                           std::is_same_v<T, E::MenuClosed>)
          return tuple_variant(w, name, e.pid);
        else if constexpr (std::is_same_v<T, E::ApplicationActivated>)
          return tuple_variant(w, name, e.pid, e.quiet);
        else if constexpr (std::is_same_v<T, E::ApplicationMainWindowChanged>)
          return tuple_variant(w, name, e.pid, e.window, e.quiet);
        else if constexpr (std::is_same_v<T, E::WindowsDiscovered>)
          return StructVariant(w, name)
              .field("pid", e.pid)
              .field("token", e.token)
              .field("successful", e.successful)
              .field("new", e.new_windows)
              .field("known_visible", e.known_visible)
              .close();
        else if constexpr (std::is_same_v<T, E::WindowCreated>)
          return tuple_variant(w, name, e.window, e.info, e.window_server_info, e.mouse_state);
        else if constexpr (std::is_same_v<T, E::WindowDestroyed> || std::is_same_v<T, E::WindowMinimized> ||
                           std::is_same_v<T, E::WindowDeminiaturized>)
          return tuple_variant(w, name, e.window);
        else if constexpr (std::is_same_v<T, E::WindowInvalidated>)
          return tuple_variant(w, name, e.window, e.source);
        else if constexpr (std::is_same_v<T, E::WindowFrameChanged>)
          return tuple_variant(w, name, e.window, e.frame, e.txid, e.requested, e.mouse_state);
        else if constexpr (std::is_same_v<T, E::WindowTitleChanged>)
          return tuple_variant(w, name, e.window, e.title);
        else if constexpr (std::is_same_v<T, E::MouseUp>)
          return tuple_variant(w, name, e.button);
        else if constexpr (std::is_same_v<T, E::MouseMoved>)
          return tuple_variant(w, name, e.wsid);
        else if constexpr (std::is_same_v<T, E::RaiseCompleted>)
          return StructVariant(w, name).field("window_id", e.window_id).field("sequence_id", e.sequence_id).close();
        else if constexpr (std::is_same_v<T, E::RaiseTimeout>)
          return StructVariant(w, name).field("sequence_id", e.sequence_id).close();
        else if constexpr (std::is_same_v<T, E::BindingModeChanged>)
          return StructVariant(w, name).field("mode", e.mode).close();
        else if constexpr (std::is_same_v<T, E::Command>)
          return tuple_variant(w, name, e.command);
        else if constexpr (std::is_same_v<T, E::SystemWoke>) {
          w.name(name);
          return true;
        } else
          return false;
      },
      event.value);
  if (!ok) return velmora::fail(w.failed() ? w.error() : fmt::format(kNotSerializable, name));
  return w.take();
}

velmora::Result<std::optional<Record>> Record::create(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::optional<Record>{};
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kRecordMode);
  if (fd < 0) return velmora::fail(velmora::last_os_error());
  // The creation mode only applies to a new file; a device or pipe named
  // as the record keeps its own mode.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, kRecordMode) != 0) {
    std::string error = velmora::last_os_error();
    ::close(fd);
    return velmora::fail(std::move(error));
  }
  return std::optional<Record>(Record(fd, *path));
}

Record::Record(Record&& o) noexcept : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}
Record& Record::operator=(Record&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
  }
  return *this;
}
Record::~Record() {
  if (fd_ >= 0) ::close(fd_);
}

velmora::Status Record::write_header(std::string_view config_line, std::string_view layout_line) {
  if (auto written = write_all(fmt::format("{}\n{}\n", config_line, layout_line)); !written)
    return velmora::fail(fmt::format("Could not write record file at {}: {}", path_.string(), written.error()));
  return {};
}

velmora::Status Record::write_line(std::string_view line) {
  std::string bytes;
  bytes.reserve(line.size() + 1);
  bytes.append(line);
  bytes.push_back('\n');
  return write_all(bytes);
}

velmora::Status Record::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return velmora::fail(velmora::last_os_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace quarn_wm::actor::reactor::replay
