#pragma once
// The records of input sharing that cross velmora_ui's borders: the control
// command's argument and result, the status the page receives, the service's
// status as velmora_ui trusts it, the user's saved selection and its file,
// and the error words every failure travels as. Plain values and pure
// functions; the selection file is the only thing read or written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sharing/input_sharing_nearby.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::input_sharing {

// ---- error words ----
namespace words {
// Sent by the service (and some raised here too), in the service's order.
inline constexpr const char* kInvalidCommand = "invalid_command";
inline constexpr const char* kRecordTooLarge = "record_too_large";
inline constexpr const char* kInvalidSerial = "invalid_serial";
inline constexpr const char* kAdbMissing = "adb_missing";
inline constexpr const char* kDeviceMissing = "device_missing";
inline constexpr const char* kDeviceUnauthorized = "device_unauthorized";
inline constexpr const char* kDeviceOffline = "device_offline";
inline constexpr const char* kInvalidResource = "invalid_resource";
inline constexpr const char* kHashMismatch = "hash_mismatch";
inline constexpr const char* kInvalidDisplay = "invalid_display";
inline constexpr const char* kUnsupportedBackend = "unsupported_backend";
inline constexpr const char* kConnectionFailed = "connection_failed";
inline constexpr const char* kAccessibilityRequired = "accessibility_required";
inline constexpr const char* kInputMonitoringRequired = "input_monitoring_required";
inline constexpr const char* kCaptureUnavailable = "capture_unavailable";
inline constexpr const char* kBusy = "busy";
inline constexpr const char* kCancelled = "cancelled";
inline constexpr const char* kOwnershipDenied = "ownership_denied";
inline constexpr const char* kOwnershipTimeout = "ownership_timeout";
inline constexpr const char* kHeldInput = "held_input";
inline constexpr const char* kHelperExited = "helper_exited";
// velmora_ui's own.
inline constexpr const char* kUnsupportedPlatform = "unsupported_platform";
inline constexpr const char* kWorkerTimeout = "worker_timeout";
inline constexpr const char* kWorkerExited = "worker_exited";
inline constexpr const char* kInvalidRecord = "invalid_record";
inline constexpr const char* kConfigFailed = "config_failed";
inline constexpr const char* kIdentityMissing = "identity_missing";
inline constexpr const char* kIdentityMismatch = "identity_mismatch";
inline constexpr const char* kIdentityAmbiguous = "identity_ambiguous";
inline constexpr const char* kInvalidPairingCode = "invalid_pairing_code";
inline constexpr const char* kPairingUnavailable = "pairing_unavailable";
// Without a message of their own in the page.
inline constexpr const char* kLockPoisoned = "lock_poisoned";
inline constexpr const char* kOwnershipBacklog = "ownership_backlog";
}  // namespace words

// The service's 21 words, in its declaration order.
const std::vector<std::string_view>& native_words();
// True exactly for the service's own words (byte for byte).
bool native_error(std::string_view word);

// ---- the saved selection ----

inline constexpr const char* kSelectionFileName = "input-sharing.json";
inline constexpr size_t kMaxSelectionFileBytes = 8192;
inline constexpr const char* kLogTarget = "velmora_ui::input_sharing";
inline constexpr const char* kInvalidSelectionText = "input-sharing.json이 유효하지 않아 기본 선택으로 초기화합니다";

struct Selection {
  std::optional<std::string> serial;
  std::optional<std::string> trusted_identity;
  std::optional<std::string> trusted_name;
  bool auto_connect = false;
  std::string edge;  // "top", "left", "right" or "bottom" once valid
  std::optional<uint32_t> display_id;
  uint32_t android_display_id = 0;
  std::optional<std::string> adb_path;

  // Edge "right", display 0 on the device, everything else none.
  static Selection initial();
  // The word of the first rule the selection breaks.
  static velmora::Status validate(const Selection& s);
  bool operator==(const Selection&) const = default;
};

// The file's one compact object, every key written, no line break.
std::string selection_json(const Selection& s);
// The file's strict reading: one object (or positional array) of the known
// keys, none repeated; not validated here.
velmora::Result<Selection> parse_selection(std::string_view bytes);

// The start-up reading of input-sharing.json. `damaged` says the file was
// there but could not be used (too large, malformed or invalid): its bytes
// are kept aside before the next write replaces it.
struct LoadedSelection {
  Selection selection;
  bool damaged = false;
};
LoadedSelection read_selection_file(const std::filesystem::path& path);
// Writes the selection through the atomic file write; any failure is
// "config_failed". When *damaged is set the old file is kept as
// "input-sharing.json.damaged" first (no write when that fails), and *damaged
// is cleared once the new file is in place.
velmora::Status write_selection_file(const std::filesystem::path& path, const Selection& s,
                                     bool* damaged = nullptr);

// ---- the service's status ----

struct Capabilities {
  bool accessibility_granted = false;
  bool input_monitoring_granted = false;
  bool uhid_prepared = false;
  std::string pointer_routing;
  bool operator==(const Capabilities&) const = default;
};

struct Device {
  std::string serial;
  std::string state;
  bool operator==(const Device&) const = default;
};

struct Display {
  uint32_t id = 0;
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t layout_x = 0;
  int32_t layout_y = 0;
  std::optional<uint32_t> layout_width;
  std::optional<uint32_t> layout_height;
  bool operator==(const Display&) const = default;
};

inline constexpr size_t kMaxDevices = 16;
inline constexpr size_t kMaxDisplays = 32;
inline constexpr size_t kMaxAndroidDisplays = 64;
inline constexpr size_t kMaxDisplayNameBytes = 512;
inline constexpr const char* kDeviceScreenName = "기기 화면";

struct NativeStatus {
  std::string state;
  std::optional<std::string> error;
  std::optional<std::string> serial;
  std::optional<std::string> edge;
  std::optional<uint32_t> display_id;
  std::optional<uint32_t> android_display_id;
  Capabilities capabilities;
  std::vector<Device> devices;
  std::vector<Display> displays;
  std::vector<Display> android_displays;

  // The `status` member of a service record (null when it had none), checked;
  // "invalid_record" for anything that is not a trusted status.
  static velmora::Result<NativeStatus> parse(const velmora::json::Value& value);
  // A service that is not running.
  static NativeStatus stopped();
  bool operator==(const NativeStatus&) const = default;
};

// ---- the control command's records ----

struct Status {
  NativeStatus native;
  bool supported = false;
  uint64_t revision = 0;
  Selection selected;
  Nearby nearby;
  bool operator==(const Status&) const = default;
};

struct ControlInput {
  std::string operation;
  std::optional<bool> auto_connect;
  std::optional<std::string> pairing_name;
  std::optional<std::string> pairing_endpoint;
  std::optional<std::string> pairing_code;
  std::optional<std::string> serial;
  std::optional<std::string> edge;
  std::optional<uint32_t> display_id;
  std::optional<uint32_t> android_display_id;
  std::optional<std::string> adb_path;

  // The command's `input` argument: an object of the known keys or an array
  // of exactly ten values; the refusal's text says what was wrong.
  static velmora::Result<ControlInput> read(const velmora::json::Value& value);
  // The saved selection with this request's fields over it, validated.
  velmora::Result<Selection> selection(const Selection& saved) const;
  bool operator==(const ControlInput&) const = default;
};

struct ControlOutput {
  bool ok = false;
  std::optional<std::string> error;
  Status status;
  bool operator==(const ControlOutput&) const = default;
};

// The written forms: compact, keys in their fixed order, nulls written.
velmora::json::Value to_json_value(const Status& s);
velmora::json::Value to_json_value(const ControlOutput& o);
velmora::json::Value to_json_value(const Nearby& n);
std::string status_json(const Status& s);
std::string output_json(const ControlOutput& o);
std::string nearby_json(const Nearby& n);

// Serials: 1 to 256 bytes of ASCII letters, digits, ".", "_", ":" and "-",
// not starting with "-".
bool valid_serial(std::string_view serial);
// No code point below U+0020 and none from U+007F to U+009F.
bool free_of_controls(std::string_view text);

}  // namespace velmora_ui::input_sharing
