#pragma once
// What VelmoraShare tells velmora_ui: one compact JSON record per line, with
// the service status nested in it. Absent optional fields are left out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/share_error.hpp"
#include "velmora/serde.hpp"

namespace velmora::share {

inline constexpr const char* kAndroidDisplayPlaceholderName = "기기 화면";
inline constexpr const char* kTargetedPointerRouting = "targeted";
// The longest encoded record; its line is one byte longer with the line feed.
inline constexpr size_t kRecordLimit = 16384;

struct ShareCapabilities {
  bool accessibilityGranted = false;
  bool inputMonitoringGranted = false;
  bool uhidPrepared = false;
  std::string pointerRouting = kTargetedPointerRouting;

  static ShareCapabilities fromPermissions(bool accessibility, bool inputMonitoring) {
    return {accessibility, inputMonitoring, false, kTargetedPointerRouting};
  }
  bool operator==(const ShareCapabilities&) const = default;
};

struct DeviceChoice {
  std::string serial;
  std::string state;
  bool operator==(const DeviceChoice&) const = default;
};

struct DisplayChoice {
  uint32_t id = 0;
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<int32_t> layoutX;
  std::optional<int32_t> layoutY;
  std::optional<uint32_t> layoutWidth;
  std::optional<uint32_t> layoutHeight;
  bool operator==(const DisplayChoice&) const = default;
};

struct ShareStatus {
  std::string state = "stopped";
  std::optional<ShareError> error;
  std::optional<std::string> serial;
  std::optional<std::string> edge;
  std::optional<uint32_t> displayId;
  std::optional<uint32_t> androidDisplayId;
  ShareCapabilities capabilities;
  std::vector<DeviceChoice> devices;
  std::vector<DisplayChoice> displays;
  std::vector<DisplayChoice> androidDisplays{DisplayChoice{0, kAndroidDisplayPlaceholderName, 0, 0, {}, {}, {}, {}}};
  bool operator==(const ShareStatus&) const = default;
};

struct ShareRecord {
  std::optional<int64_t> id;
  std::optional<bool> ok;
  std::optional<ShareError> error;
  std::optional<std::string> message;  // what an invalid_command lacked or had wrong
  std::optional<ShareStatus> status;
  std::optional<std::string> event;
  std::optional<uint64_t> epoch;
  std::optional<bool> acquire;
  std::optional<std::string> kind;

  // The five shapes the service writes.
  static ShareRecord response(int64_t id, std::optional<ShareError> error, ShareStatus status,
                              std::optional<std::string> message = std::nullopt);
  static ShareRecord rejection(ShareError error, ShareStatus status, std::optional<std::string> message = std::nullopt);
  static ShareRecord statusEvent(ShareStatus status);
  static ShareRecord ownershipEvent(uint64_t epoch, bool acquire);
  static ShareRecord diagnosticEvent(ShareStatus status, std::string kind);

  // The compact JSON object, without a line feed.
  std::string json() const;
  bool operator==(const ShareRecord&) const = default;
};

// Strict readers of the status form: fields that are not optional must be
// there; optional ones may be absent or null; other keys are ignored.
serde::Decoded<ShareStatus> decodeStatus(std::string_view json);

constexpr auto describe(serde::of<ShareCapabilities>) {
  using namespace velmora::serde;
  using C = ShareCapabilities;
  return record<C>("ShareCapabilities", field("accessibilityGranted", &C::accessibilityGranted).required(),
                   field("inputMonitoringGranted", &C::inputMonitoringGranted).required(),
                   field("uhidPrepared", &C::uhidPrepared).required(),
                   field("pointerRouting", &C::pointerRouting).required())
      .unknown_fields(Unknown::kIgnore)
      .duplicate_fields(Duplicate::kLastWins)
      .by_position(false);
}

constexpr auto describe(serde::of<DeviceChoice>) {
  using namespace velmora::serde;
  using D = DeviceChoice;
  return record<D>("DeviceChoice", field("serial", &D::serial).required(), field("state", &D::state).required())
      .unknown_fields(Unknown::kIgnore)
      .duplicate_fields(Duplicate::kLastWins)
      .by_position(false);
}

constexpr auto describe(serde::of<DisplayChoice>) {
  using namespace velmora::serde;
  using D = DisplayChoice;
  return record<D>("DisplayChoice", field("id", &D::id).required(), field("name", &D::name).required(),
                   field("width", &D::width).required(), field("height", &D::height).required(),
                   field("layoutX", &D::layoutX).skip_if_none(), field("layoutY", &D::layoutY).skip_if_none(),
                   field("layoutWidth", &D::layoutWidth).skip_if_none(),
                   field("layoutHeight", &D::layoutHeight).skip_if_none())
      .unknown_fields(Unknown::kIgnore)
      .duplicate_fields(Duplicate::kLastWins)
      .by_position(false);
}

constexpr auto describe(serde::of<ShareStatus>) {
  using namespace velmora::serde;
  using S = ShareStatus;
  return record<S>("ShareStatus", field("state", &S::state).required(), field("error", &S::error).skip_if_none(),
                   field("serial", &S::serial).skip_if_none(), field("edge", &S::edge).skip_if_none(),
                   field("displayId", &S::displayId).skip_if_none(),
                   field("androidDisplayId", &S::androidDisplayId).skip_if_none(),
                   field("capabilities", &S::capabilities).required(), field("devices", &S::devices).required(),
                   field("displays", &S::displays).required(),
                   field("androidDisplays", &S::androidDisplays).required())
      .unknown_fields(Unknown::kIgnore)
      .duplicate_fields(Duplicate::kLastWins)
      .by_position(false);
}

constexpr auto describe(serde::of<ShareRecord>) {
  using namespace velmora::serde;
  using R = ShareRecord;
  return record<R>("ShareRecord", field("id", &R::id).skip_if_none(), field("ok", &R::ok).skip_if_none(),
                   field("error", &R::error).skip_if_none(), field("message", &R::message).skip_if_none(),
                   field("status", &R::status).skip_if_none(),
                   field("event", &R::event).skip_if_none(), field("epoch", &R::epoch).skip_if_none(),
                   field("acquire", &R::acquire).skip_if_none(), field("kind", &R::kind).skip_if_none());
}

}  // namespace velmora::share
