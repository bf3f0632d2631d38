#pragma once
// Android devices near this Mac, through the outside adb program: the devices
// adb lists (over USB or already connected wirelessly), the devices that
// announce wireless debugging on the local network, a device's own serial
// number, and pairing by the six-digit code a device shows. Every adb call is
// bounded in time and output, never outlives its call, and ends with
// "cancelled" soon after the module's generation counter moves away from the
// caller's ticket. No state: calls may run at once on several threads.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/result.hpp"

namespace velmora_ui::input_sharing {

// A service announced over the local network.
struct Peer {
  std::string name;      // the announced instance name
  std::string kind;      // "pairing" or "connect"
  std::string endpoint;  // "<IPv4 address>:<port>"
  bool operator==(const Peer&) const = default;
};

// One line of adb's device list.
struct Authorized {
  std::string serial;
  std::string state;  // "device", "offline" or "unauthorized"
  std::string name;   // the model with "_" as spaces, else the serial
  std::optional<std::string> identity;  // the device's own serial number, when read
  bool operator==(const Authorized&) const = default;
};

struct Nearby {
  std::vector<Peer> peers;
  std::vector<Authorized> authorized;
  std::optional<std::string> error;  // the network listing's error word
  bool operator==(const Nearby&) const = default;
};

namespace nearby {

inline constexpr size_t kMaxOutputBytes = 65536;
inline constexpr size_t kMaxLines = 128;
inline constexpr size_t kMaxPeers = 16;
inline constexpr size_t kMaxAuthorized = 16;
inline constexpr int kListingSeconds = 3;
inline constexpr int kPairingSeconds = 15;
inline constexpr int kIdentitySeconds = 2;
inline constexpr int kDevicesSeconds = 3;

using Counter = std::atomic<uint64_t>;

// Runs adb with 2 to 5 arguments; with `input`, the bytes and "\n" go to its
// standard input and its output is discarded (the result is then empty).
// Returns its standard output (valid UTF-8), or an error word.
velmora::Result<std::string> run(const std::filesystem::path& adb, const std::vector<std::string>& args,
                                 const std::optional<std::string>& input, const Counter& counter,
                                 uint64_t ticket, int timeout_seconds);

// Pairs with a listed pairing service. The code never reaches a command line.
velmora::Status pair(const std::filesystem::path& adb, std::string_view name, std::string_view endpoint,
                     std::string_view code, const Counter& counter, uint64_t ticket);

// The peers of an "mdns services" listing; never fails.
std::vector<Peer> peers(std::string_view text);

// The device's own serial number (getprop ro.serialno), trimmed.
velmora::Result<std::string> verify(const std::filesystem::path& adb, std::string_view serial,
                                    const Counter& counter, uint64_t ticket);

// The one connected device with this identity.
velmora::Result<Authorized> trusted(const std::vector<Authorized>& list, std::string_view identity);

// The entries of a "devices -l" listing, without identities; empty when the
// listing has more than 128 lines or more than 16 devices.
std::vector<Authorized> device_list(std::string_view text);

// The device list with identities, then the network listing.
velmora::Result<Nearby> discover(const std::filesystem::path& adb, const Counter& counter, uint64_t ticket);

// Serials, identities, model and announced names: 1 to 256 bytes of ASCII
// letters, digits, "-", ".", ":" and "_", not starting with "-".
bool token(std::string_view text);

}  // namespace nearby

}  // namespace velmora_ui::input_sharing
