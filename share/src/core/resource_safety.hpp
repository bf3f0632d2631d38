#pragma once
// The one place that decides whether a value from outside (a serial, adb's
// device list, the helper package) may be handed to adb or the device shell.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/share_error.hpp"
#include "core/share_record.hpp"

namespace velmora::share::ResourceSafety {

inline constexpr size_t kMaxSerialBytes = 256;
inline constexpr size_t kMaxDeviceLines = 16;
inline constexpr size_t kMinApkBytes = 4;
inline constexpr size_t kMaxApkBytes = 32u * 1024 * 1024;
inline constexpr const char* kRemotePrefix = "/data/local/tmp/velmora-share-";
inline constexpr const char* kHelperClass = "com.tallyport.helper.Main";

std::expected<void, ShareError> serial(std::string_view serial);

// The entries of adb's "devices" output; unusable lines are skipped.
std::vector<DeviceChoice> devices(std::string_view output);

struct Apk {
  std::string hash;    // 64 lower-case hexadecimal digits
  std::string remote;  // where the package goes on the device
  bool operator==(const Apk&) const = default;
};
std::expected<Apk, ShareError> apk(const std::string& path);

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// The 11 adb arguments that start the helper from the pushed package.
std::expected<std::vector<std::string>, ShareError> launchArguments(std::string_view serial, std::string_view remote);

}  // namespace velmora::share::ResourceSafety
