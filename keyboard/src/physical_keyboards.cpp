// The keyboards themselves, through the HID manager: the physical Caps Lock
// as the layer key, every other key's hardware state, the Caps Lock
// elements the tap reconciles with, removal (restart on the keyboards left,
// or wait up to five minutes for the same one) and sleep and wake.
#include <algorithm>

#include "keyboard_engine.hpp"
#include "velmora/log.hpp"

namespace velmora::keyboard {
namespace in = platform::input;

namespace {

constexpr uint32_t kF13Usage = 104;
constexpr auto kCapsDelayRefresh = std::chrono::milliseconds(100);
constexpr auto kResumeAfterWake = std::chrono::seconds(1);
constexpr auto kWatchdogTick = std::chrono::seconds(3);
constexpr auto kWatchdogLimit = std::chrono::seconds(300);

uint32_t numberProperty(const in::HidDevice& device, std::string_view key) {
  auto v = device.property(key);
  if (!v || !std::holds_alternative<int64_t>(*v)) return 0;
  return uint32_t(std::get<int64_t>(*v));
}

}  // namespace

size_t KeyboardRemovalRecovery::remainingKeyboardCount(const std::vector<uint64_t>& connected, uint64_t removed) {
  std::set<uint64_t> distinct(connected.begin(), connected.end());
  distinct.erase(removed);
  return distinct.size();
}

void KeyboardRemovalRecovery::handle(uint64_t rememberedSession, uint64_t currentSession, bool enabled,
                                     size_t remaining, uint32_t vendor, const std::function<void()>& stop,
                                     const std::function<void()>& restart,
                                     const std::function<void()>& waitForReconnect,
                                     const std::function<void()>& remainPaused) {
  if (!enabled || rememberedSession != currentSession) return;
  stop();
  if (remaining > 0)
    restart();
  else if (vendor != 0)
    waitForReconnect();
  else
    remainPaused();
}

bool KeyboardEngine::openManager() {
  auto manager = in::HidManager::create(p_.hid);
  const bool capsLock = config_->capsSource == "caps_lock";
  std::weak_ptr<KeyboardEngine*> weak = life_;
  if (manager) {
    manager->setDeviceMatching(in::DeviceMatching{in::hidusage::genericDesktop, in::hidusage::keyboard});
    manager->setInputValueMatching(in::hidusage::keyboardPage);
    if (capsLock) {
      manager->registerInputValueCallback([weak](int32_t result, const in::HidValue& value) {
        auto life = weak.lock();
        if (life && result == in::ioreturn::success) (*life)->physical(value);
      });
      manager->registerDeviceRemovalCallback([weak](int32_t, const in::HidDevice& device) {
        if (auto life = weak.lock()) (*life)->deviceRemoved(device);
      });
    }
    manager->registerDeviceMatchingCallback([weak](int32_t, const in::HidDevice& device) {
      if (auto life = weak.lock()) (*life)->deviceMatched(device);
    });
    manager->scheduleWithRunLoop(p_.main);
  }
  const int32_t result = manager ? manager->open() : in::ioreturn::noDevice;
  if (result == in::ioreturn::success) {
    manager_ = std::move(manager);
    return true;
  }
  if (capsLock) {
    std::vector<std::string> names;
    if (manager) {
      // A manager that did not open lists no device here; the registry's
      // keyboards are the ones it would have matched.
      auto devices = manager->copyDevices();
      if (devices.empty())
        if (auto services = p_.hid.copyMatchingServices(in::kHidDeviceClass))
          for (uint64_t service : *services)
            if (auto d = p_.hid.createDevice(service);
                d && d.conformsTo(in::hidusage::genericDesktop, in::hidusage::keyboard))
              devices.push_back(d);
      for (auto& device : devices) {
        const int32_t r = device.open();
        if (r == in::ioreturn::success) {
          device.close();
          continue;
        }
        auto product = device.property("Product");
        std::string name = product && std::holds_alternative<std::string>(*product)
                               ? std::get<std::string>(*product)
                               : std::string("Keyboard");
        names.push_back(name + " (" + std::to_string(r) + ")");
      }
      manager->unscheduleFromRunLoop();
      manager->close();
    }
    stop("hid_manager_open_failed");
    std::string text = KeyboardAccessFailure::message(result);
    if (!names.empty()) {
      std::sort(names.begin(), names.end());
      text += "\n접근하지 못한 장치: ";
      for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    }
    setStatus(std::move(text));
    return false;
  }
  if (manager) {
    manager->unscheduleFromRunLoop();
    manager->close();
  }
  return true;
}

void KeyboardEngine::deviceMatched(const in::HidDevice& device) {
  std::vector<uint32_t> usages{in::hidusage::capsLock};
  if (config_ && config_->capsSource == "f17") usages.push_back(kF13Usage);
  for (uint32_t usage : usages)
    for (auto& element : device.copyMatchingElements(in::hidusage::keyboardPage, usage))
      capsElements_.push_back(element);
  scheduleCapsDelayRefresh();
}

void KeyboardEngine::physical(const in::HidValue& value) {
  if (!enabled_) return;
  const auto& element = value.element;
  if (element.usagePage() != in::hidusage::keyboardPage) return;
  const bool pressed = value.integer != 0;
  const uint64_t identity = element.device().identity();
  if (element.usage() != in::hidusage::capsLock) {
    core_.physicalKey(element.usage(), pressed, identity);
    return;
  }
  lastPhysicalCapsTime_ = uptime();
  if (pressed) {
    physicalCaps_.insert(identity);
    ++capsDownCount_;
  } else {
    physicalCaps_.erase(identity);
    ++capsUpCount_;
  }
  const bool wasDown = core_.capsDown();
  if (core_.caps(!physicalCaps_.empty())) {
    ++tapCount_;
    Decision d = Remapper::decision(config_->capsTap);
    log::info(kLogEngine, "caps tap via hid: " + describe(d));
    perform(d);
  }
  engageRescues(wasDown);
  publish();
}

void KeyboardEngine::deviceRemoved(const in::HidDevice& device) {
  const uint32_t vendor = numberProperty(device, "VendorID");
  const uint32_t product = numberProperty(device, "ProductID");
  const uint64_t identity = device.identity();
  const uint64_t remembered = session_;
  soon([=](KeyboardEngine& self) { self.keyboardRemoved(vendor, product, identity, remembered); });
}

void KeyboardEngine::keyboardRemoved(uint32_t vendor, uint32_t product, uint64_t identity,
                                     uint64_t rememberedSession) {
  std::vector<uint64_t> connected;
  if (manager_)
    for (auto& d : manager_->copyDevices())
      if (d.conformsTo(in::hidusage::genericDesktop, in::hidusage::keyboard)) connected.push_back(d.identity());
  const size_t remaining = KeyboardRemovalRecovery::remainingKeyboardCount(connected, identity);
  KeyboardRemovalRecovery::handle(
      rememberedSession, session_, enabled_, remaining, vendor, [&] { stop("keyboard_removed"); },
      [&] {
        start();
        if (enabled_) setStatus("Active — keyboard disconnected; remapping continues on remaining keyboards.");
      },
      [&] {
        resumeOnReconnect_ = true;
        removedVendor_ = vendor;
        removedProduct_ = product;
        setStatus("Keyboard disconnected — remapping resumes when it reconnects.");
        scheduleReconnectWatchdog();
      },
      [&] { setStatus("Paused after a keyboard disconnected. Re-enable when ready."); });
}

bool KeyboardEngine::keyboardConnected(uint32_t vendor, uint32_t product) const {
  auto services = p_.hid.copyMatchingServices(in::kHidDeviceClass);
  if (!services) return false;
  for (uint64_t service : *services) {
    auto device = p_.hid.createDevice(service);
    if (!device) continue;
    const uint32_t v = numberProperty(device, "VendorID");
    auto productProperty = device.property("ProductID");
    if (productProperty && std::holds_alternative<int64_t>(*productProperty)) {
      if (v == vendor && uint32_t(std::get<int64_t>(*productProperty)) == product) return true;
    } else if (v == vendor && product == 0) {
      return true;
    }
  }
  return false;
}

void KeyboardEngine::cancelReconnectWatchdog() {
  if (reconnectWatchdog_) p_.main.cancel_timer(*reconnectWatchdog_);
  reconnectWatchdog_.reset();
}

void KeyboardEngine::scheduleReconnectWatchdog() {
  cancelReconnectWatchdog();
  const Nanos deadline = p_.main.clock().wall() + kWatchdogLimit;
  std::weak_ptr<KeyboardEngine*> weak = life_;
  // The tick only reads the awaited identifiers; every change of state is a
  // step on the main queue that checks the flag again.
  reconnectWatchdog_ = p_.main.add_timer(kWatchdogTick, kWatchdogTick, [this, weak, deadline] {
    if (!weak.lock() || !resumeOnReconnect_) return;
    auto step = [](bool giveUp) {
      return [giveUp](KeyboardEngine& self) {
        if (!self.resumeOnReconnect_ || self.enabled_) return;
        self.resumeOnReconnect_ = false;
        self.cancelReconnectWatchdog();
        if (giveUp)
          return self.setStatus(
              "Paused after a keyboard disconnected — it did not reconnect within 5 minutes. Re-enable when ready.");
        self.start();
        if (self.enabled_) self.setStatus("Active — keyboard reconnected and remapping resumed.");
      };
    };
    if (p_.main.clock().wall() > deadline)
      soon(step(true));
    else if (keyboardConnected(removedVendor_, removedProduct_))
      soon(step(false));
  });
}

void KeyboardEngine::scheduleCapsDelayRefresh() {
  if (!enabled_ || !config_ || config_->capsSource != "caps_lock") return;
  const uint64_t remembered = session_;
  const uint64_t work = nextWork_++;
  capsDelayRefreshWork_ = work;
  later(kCapsDelayRefresh, [remembered, work](KeyboardEngine& self) {
    if (self.capsDelayRefreshWork_ != work) return;  // cancelled or replaced
    if (!self.enabled_ || self.session_ != remembered) return;
    self.capsDelayRefreshWork_.reset();
    self.capsDelayApplied_ = self.capsDelay_.refresh();
    if (!self.capsDelayApplied_) log::error(kLogEngine, "Cannot disable native Caps delay on a connected keyboard.");
  });
}

void KeyboardEngine::prepareForSleep() {
  resumeOnWake_ = enabled_;
  stop("system_sleep");
}

void KeyboardEngine::resumeAfterWake() {
  if (!resumeOnWake_) return;
  resumeOnWake_ = false;
  const uint64_t remembered = session_;
  later(kResumeAfterWake, [remembered](KeyboardEngine& self) {
    if (self.enabled_ || self.session_ != remembered) return;
    self.start();
    if (self.enabled_) self.setStatus("Active — resumed automatically after wake.");
  });
}

}  // namespace velmora::keyboard
