#pragma once
// The simulated desktop's physical keyboards, as the HID layer shows them:
// devices with properties and elements, a HID manager that matches devices
// and reports their values, the registry's "IOHIDDevice" services, the
// IOHIDSystem service with its Caps Lock lock state, and the HID event
// system's keyboard services with their "CapsLockDelayOverride" property.
// One per process (`HidSystem::shared()`), beside the event system.
//
//   auto manager = HidManager::create();
//   manager->setDeviceMatching(DeviceMatching{hidusage::genericDesktop, hidusage::keyboard});
//   manager->setInputValueMatching(hidusage::keyboardPage);
//   manager->registerInputValueCallback([](int32_t result, const HidValue& v) { ... });
//   manager->scheduleWithRunLoop(RunLoop::current());   // callbacks run on that loop
//   int32_t r = manager->open();                          // 0, or an IOReturn code
//   HidSystem::shared().press(0, 57, true);              // Caps Lock on the first keyboard
//
// A key pressed on a keyboard gives its HID value (usage page 7, the key's
// usage) to the managers that matched the keyboard, then the event system's
// hardware key. Caps Lock (usage 57) toggles the latch on its press, unless
// the native delay applies to the keyboard: while its service has no
// "CapsLockDelayOverride" of 0, only a press held for at least the delay
// (`setCapsLockDelay`, 100 ms unless changed) toggles it, when released; a
// shorter one reaches the HID values only.
//
// Calls fail on request through the desktop's failNext with the system
// function's name: "IOHIDManagerCreate", "IOHIDManagerOpen",
// "IOHIDDeviceOpen", "IOServiceGetMatchingService",
// "IOServiceGetMatchingServices", "IOHIDDeviceCreate", "IOServiceOpen",
// "IOHIDGetModifierLockState", "IOHIDSetModifierLockState",
// "IOHIDEventSystemClientCreateSimpleClient",
// "IOHIDEventSystemClientCopyServices".
//
// Thread-safe. Callbacks run on the run loop a manager is scheduled on,
// without any lock of the HID system held.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/input/event_system.hpp"
#include "platform/input/keyboard_scenario.hpp"
#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::platform::input {

// IOReturn codes the HID layer answers.
namespace ioreturn {
inline constexpr int32_t success = 0;
inline constexpr int32_t noDevice = static_cast<int32_t>(0xE00002C0u);
inline constexpr int32_t notPrivileged = static_cast<int32_t>(0xE00002C1u);
inline constexpr int32_t badArgument = static_cast<int32_t>(0xE00002C2u);
inline constexpr int32_t exclusiveAccess = static_cast<int32_t>(0xE00002C5u);
inline constexpr int32_t notOpen = static_cast<int32_t>(0xE00002CDu);
inline constexpr int32_t notPermitted = static_cast<int32_t>(0xE00002E2u);
}  // namespace ioreturn

namespace hidusage {
inline constexpr uint32_t genericDesktop = 1, keyboard = 6, keyboardPage = 7, capsLock = 57;
// The Fn key of Apple keyboards: a vendor page of its own.
inline constexpr uint32_t appleVendorTopCase = 0xFF, appleFn = 3;
}  // namespace hidusage

inline constexpr const char* kCapsLockDelayOverrideKey = "CapsLockDelayOverride";
inline constexpr const char* kHidSystemClass = "IOHIDSystem";
inline constexpr const char* kHidDeviceClass = "IOHIDDevice";
// IOServiceOpen's connection type for the HID system's parameters, and the
// lock-state selector of Caps Lock.
inline constexpr uint32_t kHidParamConnectType = 1;
inline constexpr int32_t kHidCapsLockState = 1;
inline constexpr auto kDefaultCapsLockDelay = std::chrono::milliseconds(100);

// The HID usage (page and usage) of a virtual key code; none for a code no
// key of the keyboards gives.
struct HidUsage {
  uint32_t page = 0, usage = 0;
  bool operator==(const HidUsage&) const = default;
};
std::optional<HidUsage> hidUsageForKeyCode(uint16_t keyCode);
std::optional<uint16_t> keyCodeForHidUsage(HidUsage usage);

struct HidSystemCore;
struct HidDeviceCore;
struct HidManagerCore;
class HidSystem;

using HidProperty = std::variant<int64_t, std::string>;

class HidDevice;

// One element of a device: a key, by usage page and usage.
class HidElement {
 public:
  HidElement() = default;
  HidDevice device() const;
  uint32_t usagePage() const { return page_; }
  uint32_t usage() const { return usage_; }
  explicit operator bool() const { return bool(device_); }

 private:
  friend class HidDevice;
  friend class HidSystem;
  friend struct HidSystemCore;
  std::shared_ptr<HidDeviceCore> device_;
  uint32_t page_ = 0, usage_ = 0;
};

// A value change of an element (non-zero: pressed).
struct HidValue {
  HidElement element;
  int64_t integer = 0;
  uint64_t timestamp = 0;  // nanoseconds of uptime
};

// A device reference; copies refer to the same device. It stays usable for
// its properties after the device is gone; opening or reading values then
// answers ioreturn::noDevice.
class HidDevice {
 public:
  HidDevice() = default;
  explicit operator bool() const { return bool(core_); }
  bool operator==(const HidDevice& o) const { return core_ == o.core_; }

  // Stable for the device's life; a device plugged back in gets a new one.
  uint64_t identity() const;
  bool conformsTo(uint32_t usagePage, uint32_t usage) const;
  // "Product" (text), "VendorID", "ProductID", "LocationID",
  // "PrimaryUsagePage", "PrimaryUsage" (numbers); none when missing.
  std::optional<HidProperty> property(std::string_view key) const;
  int32_t open();
  int32_t close();
  // Its elements of a usage page and usage (either none: any).
  std::vector<HidElement> copyMatchingElements(std::optional<uint32_t> usagePage, std::optional<uint32_t> usage) const;
  // The element's current value (1 while its key is held).
  int32_t getValue(const HidElement& element, int64_t* out) const;

 private:
  friend class HidElement;
  friend class HidSystem;
  friend struct HidSystemCore;
  friend class HidManager;
  friend class HidService;
  explicit HidDevice(std::shared_ptr<HidDeviceCore> core) : core_(std::move(core)) {}
  std::shared_ptr<HidDeviceCore> core_;
};

struct DeviceMatching {
  uint32_t usagePage = 0, usage = 0;
};

// An IOHIDManager: devices matching its dictionary, their values, their
// arrival and removal, reported on the run loop it is scheduled on.
class HidManager {
 public:
  using ValueCallback = std::function<void(int32_t result, const HidValue& value)>;
  using DeviceCallback = std::function<void(int32_t result, const HidDevice& device)>;

  // None when "IOHIDManagerCreate" was made to fail.
  static std::shared_ptr<HidManager> create(HidSystem& system);
  static std::shared_ptr<HidManager> create();  // on HidSystem::shared()
  ~HidManager();
  HidManager(const HidManager&) = delete;
  HidManager& operator=(const HidManager&) = delete;

  // None: every device (or every value).
  void setDeviceMatching(std::optional<DeviceMatching> matching);
  void setInputValueMatching(std::optional<uint32_t> usagePage);
  void registerInputValueCallback(ValueCallback callback);
  void registerDeviceMatchingCallback(DeviceCallback callback);
  void registerDeviceRemovalCallback(DeviceCallback callback);

  // On `loop`'s thread. What the manager reports waits for a loop.
  void scheduleWithRunLoop(RunLoop& loop);
  void unscheduleFromRunLoop();
  bool scheduled() const;

  // 0, the injected code, or the answer of the first matching device that
  // cannot be opened. Once open, every matching device present is reported
  // as matched.
  int32_t open();
  int32_t close();
  bool isOpen() const;
  // The devices it matched that are still present.
  std::vector<HidDevice> copyDevices() const;

 private:
  explicit HidManager(std::shared_ptr<HidManagerCore> core) : core_(std::move(core)) {}
  std::shared_ptr<HidManagerCore> core_;
};

// One keyboard service of the HID event system.
class HidService {
 public:
  bool conformsTo(uint32_t usagePage, uint32_t usage) const;
  // None when the registry id is not a number.
  std::optional<uint64_t> registryId() const;
  // "CapsLockDelayOverride": its number, none when unset, unreadable or
  // another key.
  std::optional<int64_t> copyIntegerProperty(std::string_view key) const;
  // false when the service refuses the write or the device is gone.
  bool setIntegerProperty(std::string_view key, int64_t value);

 private:
  friend class HidEventSystemClient;
  std::shared_ptr<HidDeviceCore> device_;
};

// A simple client of the HID event system.
class HidEventSystemClient {
 public:
  // None when "IOHIDEventSystemClientCreateSimpleClient" was made to fail.
  static std::shared_ptr<HidEventSystemClient> create(HidSystem& system);
  static std::shared_ptr<HidEventSystemClient> create();  // on HidSystem::shared()
  // The services of every device present; none when made to fail.
  std::optional<std::vector<HidService>> copyServices() const;

 private:
  std::shared_ptr<HidSystemCore> system_;
};

struct KeyboardInfo {
  uint64_t identity = 0;
  uint64_t registryId = 0;  // of its "IOHIDDevice" service
  KeyboardSpec spec;        // with the delay override as it stands now
  std::vector<HidUsage> pressed;
  bool capsLockLed = false;
};

class HidSystem {
 public:
  HidSystem(SimDesktop& desktop, EventSystem& events, Clock& clock = system_clock());
  ~HidSystem();
  HidSystem(const HidSystem&) = delete;
  HidSystem& operator=(const HidSystem&) = delete;

  // The process's HID layer, on SimDesktop::shared() and EventSystem::shared(),
  // with the keyboards of the scenario file (one built-in keyboard by default).
  static HidSystem& shared();

  // Replaces every device (the managers are not told; references to the old
  // ones answer as for removed devices), closes the lock connections, brings
  // the IOHIDSystem service back and the Caps Lock delay to its default.
  void load(const std::vector<KeyboardSpec>& devices);

  // ---- devices (tests, scenario, control socket) --------------------------------
  // Every device present, in the order added.
  std::vector<KeyboardInfo> keyboards() const;
  // Plugs a device in: the managers whose matching it meets report it.
  uint64_t addKeyboard(KeyboardSpec spec);
  // Unplugs it: its held keys are released and the managers that matched it
  // report its removal. false when no such device is present.
  bool removeKeyboard(uint64_t identity);
  // A key of a keyboard (0: the first keyboard; with no keyboard at all, the
  // hardware key alone). `done` gets what became of the event system's
  // event. false, and nothing happens, when `keyboard` names no keyboard.
  bool press(uint64_t keyboard, uint16_t keyCode, bool down, HardwareKey options = {}, Done done = {});
  void setCapsLockDelay(Nanos delay);
  Nanos capsLockDelay() const;
  // The clock that times Caps Lock presses against the delay and stamps the
  // HID values. A test of the shared instance drives a FakeClock through it
  // and sets system_clock() back before its clock goes.
  void setClock(Clock& clock);

  // ---- the registry ----------------------------------------------------------------
  // The services of a class ("IOHIDDevice": one per device present; none
  // when made to fail).
  std::optional<std::vector<uint64_t>> copyMatchingServices(std::string_view className) const;
  // A device reference for a registry service; null when the device is gone
  // or the call was made to fail.
  HidDevice createDevice(uint64_t service) const;

  // ---- the IOHIDSystem service ---------------------------------------------------
  // Takes it away (false) or brings it back.
  void setHidSystemPresent(bool present);
  // Its service (0: absent, or made to fail); 0 for any other class.
  uint64_t getMatchingService(std::string_view className) const;
  // A connection of type kHidParamConnectType to the IOHIDSystem service.
  int32_t serviceOpen(uint64_t service, uint32_t type, uint32_t* connect);
  int32_t serviceClose(uint32_t connect);
  size_t openConnections() const;
  // The lock state of kHidCapsLockState: the Caps Lock latch, which every
  // keyboard's LED shows. Setting it posts no event.
  int32_t getModifierLockState(uint32_t connect, int32_t selector, bool* state) const;
  int32_t setModifierLockState(uint32_t connect, int32_t selector, bool state);

  SimDesktop& desktop() const;
  EventSystem& events() const;

 private:
  friend class HidManager;
  friend class HidEventSystemClient;
  std::shared_ptr<HidSystemCore> core_;
};

}  // namespace velmora::platform::input
