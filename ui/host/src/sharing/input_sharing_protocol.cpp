#include "sharing/input_sharing_protocol.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "velmora/atomic_file.hpp"
#include "velmora/log.hpp"
#include "velmora/serde.hpp"

namespace json = velmora::json;
namespace serde = velmora::serde;
using velmora::fail;
using velmora::Result;

namespace velmora_ui::input_sharing {

// ---- descriptions: the JSON names and their order ----

constexpr auto describe(serde::of<Capabilities>) {
  using namespace serde;
  return record<Capabilities>("Capabilities", field("accessibilityGranted", &Capabilities::accessibility_granted),
                              field("inputMonitoringGranted", &Capabilities::input_monitoring_granted),
                              field("uhidPrepared", &Capabilities::uhid_prepared),
                              field("pointerRouting", &Capabilities::pointer_routing))
      .unknown_fields(Unknown::kIgnore)
      .duplicate_fields(Duplicate::kLastWins);
}

constexpr auto describe(serde::of<Device>) {
  using namespace serde;
  return record<Device>("Device", field("serial", &Device::serial).required(),
                        field("state", &Device::state).required())
      .unknown_fields(Unknown::kIgnore)
      .duplicate_fields(Duplicate::kLastWins);
}

constexpr auto describe(serde::of<Display>) {
  using namespace serde;
  return record<Display>("Display", field("id", &Display::id).required(), field("name", &Display::name).required(),
                         field("width", &Display::width).required(), field("height", &Display::height).required(),
                         field("layoutX", &Display::layout_x), field("layoutY", &Display::layout_y),
                         field("layoutWidth", &Display::layout_width),
                         field("layoutHeight", &Display::layout_height))
      .unknown_fields(Unknown::kIgnore)
      .duplicate_fields(Duplicate::kLastWins);
}

constexpr auto describe(serde::of<NativeStatus>) {
  using namespace serde;
  return record<NativeStatus>(
             "NativeStatus", field("state", &NativeStatus::state).required(), field("error", &NativeStatus::error),
             field("serial", &NativeStatus::serial), field("edge", &NativeStatus::edge),
             field("displayId", &NativeStatus::display_id),
             field("androidDisplayId", &NativeStatus::android_display_id),
             field("capabilities", &NativeStatus::capabilities), field("devices", &NativeStatus::devices),
             field("displays", &NativeStatus::displays), field("androidDisplays", &NativeStatus::android_displays))
      .unknown_fields(Unknown::kIgnore)
      .duplicate_fields(Duplicate::kLastWins);
}

constexpr auto describe(serde::of<Selection>) {
  using namespace serde;
  return record<Selection>("Selection", field("serial", &Selection::serial),
                           field("trusted_identity", &Selection::trusted_identity),
                           field("trusted_name", &Selection::trusted_name),
                           field("auto_connect", &Selection::auto_connect), field("edge", &Selection::edge),
                           field("display_id", &Selection::display_id),
                           field("android_display_id", &Selection::android_display_id),
                           field("adb_path", &Selection::adb_path));
}

constexpr auto describe(serde::of<ControlInput>) {
  using namespace serde;
  return record<ControlInput>("ControlInput", field("operation", &ControlInput::operation).required(),
                              field("auto_connect", &ControlInput::auto_connect),
                              field("pairing_name", &ControlInput::pairing_name),
                              field("pairing_endpoint", &ControlInput::pairing_endpoint),
                              field("pairing_code", &ControlInput::pairing_code),
                              field("serial", &ControlInput::serial), field("edge", &ControlInput::edge),
                              field("display_id", &ControlInput::display_id),
                              field("android_display_id", &ControlInput::android_display_id),
                              field("adb_path", &ControlInput::adb_path))
      .duplicate_fields(Duplicate::kLastWins);
}

constexpr auto describe(serde::of<Peer>) {
  using namespace serde;
  return record<Peer>("Peer", field("name", &Peer::name), field("kind", &Peer::kind),
                      field("endpoint", &Peer::endpoint));
}

constexpr auto describe(serde::of<Authorized>) {
  using namespace serde;
  return record<Authorized>("Authorized", field("serial", &Authorized::serial), field("state", &Authorized::state),
                            field("name", &Authorized::name), field("identity", &Authorized::identity));
}

constexpr auto describe(serde::of<Nearby>) {
  using namespace serde;
  return record<Nearby>("Nearby", field("peers", &Nearby::peers), field("authorized", &Nearby::authorized),
                        field("error", &Nearby::error));
}

constexpr auto describe(serde::of<Status>) {
  using namespace serde;
  return record<Status>("Status", field("native", &Status::native).flatten(),
                        field("supported", &Status::supported), field("revision", &Status::revision),
                        field("selected", &Status::selected), field("nearby", &Status::nearby));
}

constexpr auto describe(serde::of<ControlOutput>) {
  using namespace serde;
  return record<ControlOutput>("ControlOutput", field("ok", &ControlOutput::ok),
                               field("error", &ControlOutput::error).skip_if_none(),
                               field("status", &ControlOutput::status));
}

// ---- error words ----

const std::vector<std::string_view>& native_words() {
  static const std::vector<std::string_view> all = {
      words::kInvalidCommand,   words::kRecordTooLarge,      words::kInvalidSerial,
      words::kAdbMissing,       words::kDeviceMissing,       words::kDeviceUnauthorized,
      words::kDeviceOffline,    words::kInvalidResource,     words::kHashMismatch,
      words::kInvalidDisplay,   words::kUnsupportedBackend,  words::kConnectionFailed,
      words::kAccessibilityRequired, words::kInputMonitoringRequired, words::kCaptureUnavailable,
      words::kBusy,             words::kCancelled,           words::kOwnershipDenied,
      words::kOwnershipTimeout, words::kHeldInput,           words::kHelperExited,
  };
  return all;
}

bool native_error(std::string_view word) {
  const auto& all = native_words();
  return std::find(all.begin(), all.end(), word) != all.end();
}

// ---- text rules ----

namespace {

bool token_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == ':' || c == '-';
}

bool all_token_bytes(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return token_byte(static_cast<unsigned char>(c)); });
}

}  // namespace

bool valid_serial(std::string_view s) {
  return !s.empty() && s.size() <= 256 && s.front() != '-' && all_token_bytes(s);
}

bool free_of_controls(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

// ---- the selection ----

Selection Selection::initial() {
  Selection s;
  s.edge = "right";
  return s;
}

namespace {

bool edge_word(std::string_view e) { return e == "top" || e == "left" || e == "right" || e == "bottom"; }

}  // namespace

velmora::Status Selection::validate(const Selection& s) {
  if (!edge_word(s.edge)) return fail(words::kInvalidCommand);
  if (s.serial && !valid_serial(*s.serial)) return fail(words::kInvalidSerial);
  if (s.adb_path) {
    const std::string& p = *s.adb_path;
    if (p.empty() || p.size() > 4096 || p.front() != '/' || !free_of_controls(p)) return fail(words::kAdbMissing);
  }
  if (s.trusted_identity) {
    const std::string& id = *s.trusted_identity;
    if (id.empty() || id.size() > 256 || !all_token_bytes(id)) return fail(words::kIdentityMissing);
  }
  if (s.trusted_name && (s.trusted_name->size() > 256 || !free_of_controls(*s.trusted_name)))
    return fail(words::kIdentityMissing);
  return {};
}

std::string selection_json(const Selection& s) {
  // Every field has a JSON form: encoding cannot fail.
  return json::write(*serde::to_json_value(s));
}

Result<Selection> parse_selection(std::string_view bytes) {
  auto s = serde::from_json_text<Selection>(bytes);
  if (!s) return fail(s.error().text());
  return std::move(*s);
}

namespace {

// The bytes of a regular file of at most `limit` bytes; none for anything
// else, with *too_large set when it was too large.
std::optional<std::string> read_small_regular(const std::filesystem::path& path, size_t limit, bool* too_large) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<uint64_t>(st.st_size) > limit) {
    *too_large = true;
    return std::nullopt;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buf[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > limit) {  // grew since it was looked at
      *too_large = true;
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

}  // namespace

LoadedSelection read_selection_file(const std::filesystem::path& path) {
  LoadedSelection out{Selection::initial(), false};
  bool too_large = false;
  auto bytes = read_small_regular(path, kMaxSelectionFileBytes, &too_large);
  if (!bytes) {
    out.damaged = too_large;
    return out;
  }
  auto parsed = parse_selection(*bytes);
  if (!parsed || !Selection::validate(*parsed)) {
    velmora::log::warn(kLogTarget, kInvalidSelectionText);
    out.damaged = true;
    return out;
  }
  out.selection = std::move(*parsed);
  return out;
}

velmora::Status write_selection_file(const std::filesystem::path& path, const Selection& s, bool* damaged) {
  if (damaged && *damaged) {
    if (!velmora::atomic_file::keep_damaged(path)) return fail(words::kConfigFailed);
  }
  if (!velmora::atomic_file::write_bytes(path, selection_json(s))) return fail(words::kConfigFailed);
  if (damaged) *damaged = false;
  return {};
}

// ---- the service's status ----

namespace {

// A key given twice counts once, with its last value, everywhere inside.
void collapse_repeated_keys(json::Value& v) {
  if (v.is_array()) {
    for (auto& e : v.as_array()) collapse_repeated_keys(e);
    return;
  }
  if (!v.is_object()) return;
  json::Object& o = v.as_object();
  json::Object kept;
  kept.reserve(o.size());
  for (auto& m : o) {
    collapse_repeated_keys(m.value);
    kept.set(std::move(m.key), std::move(m.value));
  }
  o = std::move(kept);
}

// A status member that is null counts as absent (its default), in either form.
constexpr size_t kCapabilitiesPosition = 6;

void drop_null_members(json::Value& v) {
  if (v.is_object()) {
    auto& members = v.as_object().members();
    std::erase_if(members, [](const json::Member& m) { return m.value.is_null(); });
  } else if (v.is_array()) {
    auto& a = v.as_array();
    for (size_t i = kCapabilitiesPosition; i < a.size(); ++i)
      if (a[i].is_null()) a[i] = i == kCapabilitiesPosition ? json::Value(json::Object{}) : json::Value(json::Array{});
  }
}

// Positional forms may leave off only the trailing fields with a default:
// a status needs its first six values, a display all eight.
constexpr size_t kStatusLeadingValues = 6;
constexpr size_t kDisplayValues = 8;

bool displays_complete(const json::Value* list) {
  if (!list || !list->is_array()) return true;
  return std::all_of(list->as_array().begin(), list->as_array().end(), [](const json::Value& d) {
    return !d.is_array() || d.as_array().size() >= kDisplayValues;
  });
}

bool positional_complete(const json::Value& v) {
  if (v.is_array()) {
    const auto& a = v.as_array();
    if (a.size() < kStatusLeadingValues) return false;
    return (a.size() < 9 || displays_complete(&a[8])) && (a.size() < 10 || displays_complete(&a[9]));
  }
  if (v.is_object()) return displays_complete(v.find("displays")) && displays_complete(v.find("androidDisplays"));
  return true;
}

constexpr std::array<std::string_view, 7> kStateWords = {"stopped", "connecting", "local",   "acquiring",
                                                         "remote",  "returning",  "failed"};

bool device_state(std::string_view s) { return s == "device" || s == "offline" || s == "unauthorized"; }

bool display_names_fit(const std::vector<Display>& list) {
  return std::all_of(list.begin(), list.end(), [](const Display& d) {
    return d.name.size() <= kMaxDisplayNameBytes && free_of_controls(d.name);
  });
}

}  // namespace

Result<NativeStatus> NativeStatus::parse(const json::Value& value) {
  json::Value v = value;
  collapse_repeated_keys(v);
  drop_null_members(v);
  if (!positional_complete(v)) return fail(words::kInvalidRecord);
  auto decoded = serde::from_json_value<NativeStatus>(v);
  if (!decoded) return fail(words::kInvalidRecord);
  const NativeStatus& s = *decoded;
  if (std::find(kStateWords.begin(), kStateWords.end(), s.state) == kStateWords.end())
    return fail(words::kInvalidRecord);
  if (s.error && !native_error(*s.error)) return fail(words::kInvalidRecord);
  if (s.devices.size() > kMaxDevices || s.displays.size() > kMaxDisplays ||
      s.android_displays.size() > kMaxAndroidDisplays)
    return fail(words::kInvalidRecord);
  if (s.capabilities.pointer_routing != "targeted") return fail(words::kInvalidRecord);
  for (const Device& d : s.devices) {
    Selection probe = Selection::initial();
    probe.serial = d.serial;
    if (!Selection::validate(probe) || !device_state(d.state)) return fail(words::kInvalidRecord);
  }
  if (!display_names_fit(s.displays) || !display_names_fit(s.android_displays)) return fail(words::kInvalidRecord);
  Selection probe = Selection::initial();
  probe.edge = s.edge.value_or("right");
  probe.serial = s.serial;
  if (!Selection::validate(probe)) return fail(words::kInvalidRecord);
  return std::move(*decoded);
}

NativeStatus NativeStatus::stopped() {
  NativeStatus s;
  s.state = "stopped";
  s.capabilities.pointer_routing = "targeted";
  Display screen;
  screen.name = kDeviceScreenName;
  s.android_displays.push_back(std::move(screen));
  return s;
}

// ---- control records ----

namespace {
constexpr size_t kControlInputValues = 10;
}

Result<ControlInput> ControlInput::read(const json::Value& value) {
  if (value.is_array() && value.as_array().size() != kControlInputValues)
    return fail("invalid length " + std::to_string(value.as_array().size()) + ", expected " +
                std::to_string(kControlInputValues) + " values");
  json::Value v = value;
  collapse_repeated_keys(v);
  auto decoded = serde::from_json_value<ControlInput>(v);
  if (!decoded) return fail(decoded.error().text());
  return std::move(*decoded);
}

Result<Selection> ControlInput::selection(const Selection& saved) const {
  Selection s = saved;
  if (serial) s.serial = serial;
  if (edge) s.edge = *edge;
  if (display_id) s.display_id = display_id;
  if (android_display_id) s.android_display_id = *android_display_id;
  if (adb_path) s.adb_path = adb_path;
  if (auto valid = Selection::validate(s); !valid) return fail(valid.error());
  return s;
}

// Every record here has a JSON form: encoding cannot fail.
json::Value to_json_value(const Status& s) { return *serde::to_json_value(s); }
json::Value to_json_value(const ControlOutput& o) { return *serde::to_json_value(o); }
json::Value to_json_value(const Nearby& n) { return *serde::to_json_value(n); }
std::string status_json(const Status& s) { return json::write(to_json_value(s)); }
std::string output_json(const ControlOutput& o) { return json::write(to_json_value(o)); }
std::string nearby_json(const Nearby& n) { return json::write(to_json_value(n)); }

}  // namespace velmora_ui::input_sharing
