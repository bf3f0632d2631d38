#include "platform/input/hid.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/desktop_scenario.hpp"
#include "velmora/drain_jobs.hpp"

namespace velmora::platform::input {

namespace {

// Virtual key codes and the keyboard-page usages of the keys that give them.
struct KeyUsage {
  uint16_t keyCode;
  uint32_t usage;
};
constexpr KeyUsage kKeyboardPage[] = {
    {0x00, 0x04}, {0x0B, 0x05}, {0x08, 0x06}, {0x02, 0x07}, {0x0E, 0x08}, {0x03, 0x09}, {0x05, 0x0A},
    {0x04, 0x0B}, {0x22, 0x0C}, {0x26, 0x0D}, {0x28, 0x0E}, {0x25, 0x0F}, {0x2E, 0x10}, {0x2D, 0x11},
    {0x1F, 0x12}, {0x23, 0x13}, {0x0C, 0x14}, {0x0F, 0x15}, {0x01, 0x16}, {0x11, 0x17}, {0x20, 0x18},
    {0x09, 0x19}, {0x0D, 0x1A}, {0x07, 0x1B}, {0x10, 0x1C}, {0x06, 0x1D},  // a to z
    {0x12, 0x1E}, {0x13, 0x1F}, {0x14, 0x20}, {0x15, 0x21}, {0x17, 0x22}, {0x16, 0x23}, {0x1A, 0x24},
    {0x1C, 0x25}, {0x19, 0x26}, {0x1D, 0x27},  // 1 to 9, 0
    {0x24, 0x28}, {0x35, 0x29}, {0x33, 0x2A}, {0x30, 0x2B}, {0x31, 0x2C}, {0x1B, 0x2D}, {0x18, 0x2E},
    {0x21, 0x2F}, {0x1E, 0x30}, {0x2A, 0x31}, {0x29, 0x33}, {0x27, 0x34}, {0x32, 0x35}, {0x2B, 0x36},
    {0x2F, 0x37}, {0x2C, 0x38}, {0x39, 0x39},  // return to slash, Caps Lock
    {0x7A, 0x3A}, {0x78, 0x3B}, {0x63, 0x3C}, {0x76, 0x3D}, {0x60, 0x3E}, {0x61, 0x3F}, {0x62, 0x40},
    {0x64, 0x41}, {0x65, 0x42}, {0x6D, 0x43}, {0x67, 0x44}, {0x6F, 0x45},  // F1 to F12
    {0x72, 0x49}, {0x73, 0x4A}, {0x74, 0x4B}, {0x75, 0x4C}, {0x77, 0x4D}, {0x79, 0x4E}, {0x7C, 0x4F},
    {0x7B, 0x50}, {0x7D, 0x51}, {0x7E, 0x52},  // insert to up
    {0x47, 0x53}, {0x4B, 0x54}, {0x43, 0x55}, {0x4E, 0x56}, {0x45, 0x57}, {0x4C, 0x58}, {0x53, 0x59},
    {0x54, 0x5A}, {0x55, 0x5B}, {0x56, 0x5C}, {0x57, 0x5D}, {0x58, 0x5E}, {0x59, 0x5F}, {0x5B, 0x60},
    {0x5C, 0x61}, {0x52, 0x62}, {0x41, 0x63},  // the keypad
    {0x0A, 0x64}, {0x6E, 0x65}, {0x51, 0x67},  // ISO key, menu, keypad =
    {0x69, 0x68}, {0x6B, 0x69}, {0x71, 0x6A}, {0x6A, 0x6B}, {0x40, 0x6C}, {0x4F, 0x6D}, {0x50, 0x6E},
    {0x5A, 0x6F},  // F13 to F20
    {0x4A, 0x7F}, {0x48, 0x80}, {0x49, 0x81}, {0x5F, 0x85}, {0x5E, 0x87}, {0x5D, 0x89}, {0x68, 0x90},
    {0x66, 0x91},  // mute, volume, keypad comma, international keys, languages
    {0x3B, 0xE0}, {0x38, 0xE1}, {0x3A, 0xE2}, {0x37, 0xE3}, {0x3E, 0xE4}, {0x3C, 0xE5}, {0x3D, 0xE6},
    {0x36, 0xE7},  // the modifiers, left then right
};
constexpr uint16_t kFnKeyCode = 0x3F;
// The second return key of some keyboards gives the keypad's enter code.
constexpr uint16_t kPowerbookEnter = 0x34;

// Addresses of device references: distinct, stable, never reused.
constexpr uint64_t kFirstIdentity = 0x0000600002A04000;
constexpr uint64_t kIdentityStride = 0x100;
constexpr uint64_t kFirstRegistryId = 0x100000A00;
constexpr uint64_t kHidSystemService = 0x1003;
constexpr uint32_t kFirstConnection = 0x1A03;

}  // namespace

std::optional<HidUsage> hidUsageForKeyCode(uint16_t keyCode) {
  if (keyCode == kFnKeyCode) return HidUsage{hidusage::appleVendorTopCase, hidusage::appleFn};
  if (keyCode == kPowerbookEnter) return HidUsage{hidusage::keyboardPage, 0x58};
  for (const auto& k : kKeyboardPage)
    if (k.keyCode == keyCode) return HidUsage{hidusage::keyboardPage, k.usage};
  return std::nullopt;
}

std::optional<uint16_t> keyCodeForHidUsage(HidUsage usage) {
  if (usage == HidUsage{hidusage::appleVendorTopCase, hidusage::appleFn}) return kFnKeyCode;
  if (usage.page != hidusage::keyboardPage) return std::nullopt;
  for (const auto& k : kKeyboardPage)
    if (k.usage == usage.usage) return k.keyCode;
  return std::nullopt;
}

// ---- shared state ------------------------------------------------------------------

struct HidDeviceCore {
  std::weak_ptr<HidSystemCore> system;
  uint64_t identity = 0, registryId = 0;
  KeyboardSpec spec;
  // Guarded by the system's lock.
  bool present = true;
  std::set<std::pair<uint32_t, uint32_t>> pressed;  // (page, usage)
  std::optional<Nanos> capsPressedAt;                 // a Caps Lock press the native delay holds back

  bool keyboard() const { return spec.usagePage == hidusage::genericDesktop && spec.usage == hidusage::keyboard; }
  bool delayed() const { return spec.capsLockDelayOverride != int64_t{0}; }
};

struct HidManagerCore {
  std::weak_ptr<HidSystemCore> system;
  mutable std::mutex m;
  std::optional<DeviceMatching> matching;
  std::optional<uint32_t> valuePage;
  std::shared_ptr<HidManager::ValueCallback> onValue;
  std::shared_ptr<HidManager::DeviceCallback> onMatched, onRemoved;
  bool open = false;
  std::vector<std::shared_ptr<HidDeviceCore>> matched;
  // What waits for the run loop.
  std::deque<std::function<void()>> jobs;
  RunLoop* loop = nullptr;
  Waker waker;

  bool matches(const HidDeviceCore& d) const {
    return !matching || (d.spec.usagePage == matching->usagePage && d.spec.usage == matching->usage);
  }
  bool holds(const std::shared_ptr<HidDeviceCore>& d) const {
    return std::find(matched.begin(), matched.end(), d) != matched.end();
  }
  // Queues a report; with `m` held.
  void queueLocked(std::function<void()> job, Waker& wake) {
    jobs.push_back(std::move(job));
    wake = waker;
  }
  void drain() {
    velmora::drain_jobs(m, jobs, [this] { return loop != nullptr; });
  }
};

struct HidSystemCore {
  SimDesktop* desktop = nullptr;
  EventSystem* events = nullptr;
  Clock* clock = nullptr;

  mutable std::mutex m;
  std::vector<std::shared_ptr<HidDeviceCore>> devices;  // present ones, in the order added
  std::vector<std::weak_ptr<HidManagerCore>> managers;
  uint64_t nextIdentity = kFirstIdentity, nextRegistryId = kFirstRegistryId;
  bool hidSystemPresent = true;
  std::set<uint32_t> connections;
  uint32_t nextConnection = kFirstConnection;
  Nanos capsDelay = kDefaultCapsLockDelay;

  std::shared_ptr<HidDeviceCore> makeDeviceLocked(const std::shared_ptr<HidSystemCore>& self, KeyboardSpec spec) {
    auto d = std::make_shared<HidDeviceCore>();
    d->system = self;
    d->identity = nextIdentity;
    nextIdentity += kIdentityStride;
    d->registryId = nextRegistryId++;
    d->spec = std::move(spec);
    devices.push_back(d);
    return d;
  }

  std::shared_ptr<HidDeviceCore> findLocked(uint64_t identity) const {
    for (const auto& d : devices)
      if (d->identity == identity) return d;
    return nullptr;
  }

  std::vector<std::shared_ptr<HidManagerCore>> liveManagersLocked() {
    std::vector<std::shared_ptr<HidManagerCore>> out;
    std::erase_if(managers, [](auto& w) { return w.expired(); });
    for (auto& w : managers)
      if (auto mgr = w.lock()) out.push_back(std::move(mgr));
    return out;
  }

  // A device arrives at every open manager it matches (with `m` held; the
  // wakers to call afterwards are collected).
  void announceLocked(const std::shared_ptr<HidDeviceCore>& d, std::vector<Waker>& wake) {
    for (auto& mgr : liveManagersLocked()) {
      std::lock_guard lock(mgr->m);
      if (!mgr->open || !mgr->matches(*d) || mgr->holds(d)) continue;
      mgr->matched.push_back(d);
      queueDeviceLocked(mgr, d, mgr->onMatched, wake);
    }
  }

  static void queueDeviceLocked(const std::shared_ptr<HidManagerCore>& mgr, const std::shared_ptr<HidDeviceCore>& d,
                                const std::shared_ptr<HidManager::DeviceCallback>& cb, std::vector<Waker>& wake) {
    if (!cb) return;
    std::weak_ptr<HidManagerCore> weak = mgr;
    HidDevice device(d);
    Waker w;
    mgr->queueLocked(
        [weak, device, cb] {
          auto box = weak.lock();
          if (!box) return;
          {
            std::lock_guard lock(box->m);
            if (!box->open) return;
          }
          (*cb)(ioreturn::success, device);
        },
        w);
    wake.push_back(w);
  }

  // A value of a device's element reaches the managers that matched it.
  void reportValueLocked(const std::shared_ptr<HidDeviceCore>& d, HidUsage usage, bool down, std::vector<Waker>& wake) {
    HidValue v;
    v.element.device_ = d;
    v.element.page_ = usage.page;
    v.element.usage_ = usage.usage;
    v.integer = down ? 1 : 0;
    v.timestamp = static_cast<uint64_t>(clock->monotonic().count());
    for (auto& mgr : liveManagersLocked()) {
      std::lock_guard lock(mgr->m);
      if (!mgr->open || !mgr->holds(d) || !mgr->onValue) continue;
      if (mgr->valuePage && *mgr->valuePage != usage.page) continue;
      std::weak_ptr<HidManagerCore> weak = mgr;
      auto cb = mgr->onValue;
      Waker w;
      mgr->queueLocked(
          [weak, cb, v] {
            auto box = weak.lock();
            if (!box) return;
            {
              std::lock_guard lock(box->m);
              if (!box->open) return;
            }
            (*cb)(ioreturn::success, v);
          },
          w);
      wake.push_back(w);
    }
  }

  static void wakeAll(const std::vector<Waker>& wake) {
    for (const auto& w : wake) w.wake();
  }
};

// ---- elements and devices ----------------------------------------------------------------

HidDevice HidElement::device() const { return HidDevice(device_); }

uint64_t HidDevice::identity() const { return core_ ? core_->identity : 0; }

bool HidDevice::conformsTo(uint32_t usagePage, uint32_t usage) const {
  return core_ && core_->spec.usagePage == usagePage && core_->spec.usage == usage;
}

std::optional<HidProperty> HidDevice::property(std::string_view key) const {
  if (!core_) return std::nullopt;
  const KeyboardSpec& s = core_->spec;
  auto number = [](std::optional<uint32_t> v) -> std::optional<HidProperty> {
    if (!v) return std::nullopt;
    return HidProperty(int64_t{*v});
  };
  if (key == "Product") return s.product ? std::optional<HidProperty>(*s.product) : std::nullopt;
  if (key == "VendorID") return number(s.vendorId);
  if (key == "ProductID") return number(s.productId);
  if (key == "LocationID") return number(s.locationId);
  if (key == "PrimaryUsagePage") return number(s.usagePage);
  if (key == "PrimaryUsage") return number(s.usage);
  return std::nullopt;
}

int32_t HidDevice::open() {
  if (!core_) return ioreturn::badArgument;
  auto sys = core_->system.lock();
  if (!sys) return ioreturn::noDevice;
  {
    std::lock_guard lock(sys->m);
    if (!core_->present) return ioreturn::noDevice;
  }
  if (auto code = sys->desktop->takeFailure("IOHIDDeviceOpen")) return *code;
  return core_->spec.openResult;
}

int32_t HidDevice::close() {
  if (!core_) return ioreturn::badArgument;
  auto sys = core_->system.lock();
  if (!sys) return ioreturn::noDevice;
  std::lock_guard lock(sys->m);
  return core_->present ? ioreturn::success : ioreturn::noDevice;
}

std::vector<HidElement> HidDevice::copyMatchingElements(std::optional<uint32_t> usagePage,
                                                        std::optional<uint32_t> usage) const {
  std::vector<HidElement> out;
  if (!core_ || !core_->keyboard()) return out;
  auto add = [&](uint32_t page, uint32_t u) {
    if ((usagePage && *usagePage != page) || (usage && *usage != u)) return;
    HidElement e;
    e.device_ = core_;
    e.page_ = page;
    e.usage_ = u;
    out.push_back(std::move(e));
  };
  std::set<uint32_t> usages;
  for (const auto& k : kKeyboardPage) usages.insert(k.usage);
  for (uint32_t u : usages) add(hidusage::keyboardPage, u);
  add(hidusage::appleVendorTopCase, hidusage::appleFn);
  return out;
}

int32_t HidDevice::getValue(const HidElement& element, int64_t* out) const {
  if (!core_ || element.device_ != core_) return ioreturn::badArgument;
  auto sys = core_->system.lock();
  if (!sys) return ioreturn::noDevice;
  std::lock_guard lock(sys->m);
  if (!core_->present) return ioreturn::noDevice;
  if (out) *out = core_->pressed.count({element.page_, element.usage_}) ? 1 : 0;
  return ioreturn::success;
}

// ---- the manager ---------------------------------------------------------------------------

std::shared_ptr<HidManager> HidManager::create(HidSystem& system) {
  if (system.core_->desktop->takeFailure("IOHIDManagerCreate")) return nullptr;
  auto core = std::make_shared<HidManagerCore>();
  core->system = system.core_;
  {
    std::lock_guard lock(system.core_->m);
    system.core_->managers.push_back(core);
  }
  return std::shared_ptr<HidManager>(new HidManager(core));
}

std::shared_ptr<HidManager> HidManager::create() { return create(HidSystem::shared()); }

HidManager::~HidManager() {
  RunLoop* loop = nullptr;
  Waker waker;
  {
    std::lock_guard lock(core_->m);
    core_->open = false;
    core_->jobs.clear();
    loop = std::exchange(core_->loop, nullptr);
    waker = std::exchange(core_->waker, Waker());
  }
  if (loop && RunLoop::current_if_any() == loop) loop->remove_source(waker);
}

void HidManager::setDeviceMatching(std::optional<DeviceMatching> matching) {
  std::lock_guard lock(core_->m);
  core_->matching = matching;
}

void HidManager::setInputValueMatching(std::optional<uint32_t> usagePage) {
  std::lock_guard lock(core_->m);
  core_->valuePage = usagePage;
}

void HidManager::registerInputValueCallback(ValueCallback callback) {
  std::lock_guard lock(core_->m);
  core_->onValue = callback ? std::make_shared<ValueCallback>(std::move(callback)) : nullptr;
}

void HidManager::registerDeviceMatchingCallback(DeviceCallback callback) {
  std::lock_guard lock(core_->m);
  core_->onMatched = callback ? std::make_shared<DeviceCallback>(std::move(callback)) : nullptr;
}

void HidManager::registerDeviceRemovalCallback(DeviceCallback callback) {
  std::lock_guard lock(core_->m);
  core_->onRemoved = callback ? std::make_shared<DeviceCallback>(std::move(callback)) : nullptr;
}

void HidManager::scheduleWithRunLoop(RunLoop& loop) {
  std::lock_guard lock(core_->m);
  if (core_->loop) return;
  std::weak_ptr<HidManagerCore> weak = core_;
  core_->waker = loop.add_source([weak] {
    if (auto box = weak.lock()) box->drain();
  });
  core_->loop = &loop;
  if (!core_->jobs.empty()) core_->waker.wake();
}

void HidManager::unscheduleFromRunLoop() {
  RunLoop* loop = nullptr;
  Waker waker;
  {
    std::lock_guard lock(core_->m);
    loop = std::exchange(core_->loop, nullptr);
    waker = std::exchange(core_->waker, Waker());
  }
  if (loop) loop->remove_source(waker);
}

bool HidManager::scheduled() const {
  std::lock_guard lock(core_->m);
  return core_->loop != nullptr;
}

int32_t HidManager::open() {
  auto sys = core_->system.lock();
  if (!sys) return ioreturn::noDevice;
  if (auto code = sys->desktop->takeFailure("IOHIDManagerOpen")) return *code;
  std::vector<Waker> wake;
  {
    std::lock_guard slock(sys->m);
    std::lock_guard lock(core_->m);
    if (core_->open) return ioreturn::success;
    for (const auto& d : sys->devices)
      if (core_->matches(*d) && d->spec.openResult != ioreturn::success) return d->spec.openResult;
    core_->open = true;
    for (const auto& d : sys->devices)
      if (core_->matches(*d)) {
        core_->matched.push_back(d);
        HidSystemCore::queueDeviceLocked(core_, d, core_->onMatched, wake);
      }
  }
  HidSystemCore::wakeAll(wake);
  return ioreturn::success;
}

int32_t HidManager::close() {
  std::lock_guard lock(core_->m);
  if (!core_->open) return ioreturn::notOpen;
  core_->open = false;
  core_->matched.clear();
  core_->jobs.clear();
  return ioreturn::success;
}

bool HidManager::isOpen() const {
  std::lock_guard lock(core_->m);
  return core_->open;
}

std::vector<HidDevice> HidManager::copyDevices() const {
  auto sys = core_->system.lock();
  std::vector<HidDevice> out;
  if (!sys) return out;
  std::lock_guard slock(sys->m);
  std::lock_guard lock(core_->m);
  for (const auto& d : core_->matched)
    if (d->present) out.push_back(HidDevice(d));
  return out;
}

// ---- the HID event system's services -----------------------------------------------------------

bool HidService::conformsTo(uint32_t usagePage, uint32_t usage) const {
  return HidDevice(device_).conformsTo(usagePage, usage);
}

std::optional<uint64_t> HidService::registryId() const {
  if (!device_->spec.registryIdNumeric) return std::nullopt;
  return device_->registryId;
}

std::optional<int64_t> HidService::copyIntegerProperty(std::string_view key) const {
  auto sys = device_->system.lock();
  if (!sys || key != kCapsLockDelayOverrideKey) return std::nullopt;
  std::lock_guard lock(sys->m);
  if (!device_->spec.capsLockDelayReadable) return std::nullopt;
  return device_->spec.capsLockDelayOverride;
}

bool HidService::setIntegerProperty(std::string_view key, int64_t value) {
  auto sys = device_->system.lock();
  if (!sys || key != kCapsLockDelayOverrideKey) return false;
  std::lock_guard lock(sys->m);
  if (!device_->present || !device_->spec.capsLockDelayWritable) return false;
  device_->spec.capsLockDelayOverride = value;
  return true;
}

std::shared_ptr<HidEventSystemClient> HidEventSystemClient::create(HidSystem& system) {
  if (system.core_->desktop->takeFailure("IOHIDEventSystemClientCreateSimpleClient")) return nullptr;
  auto client = std::shared_ptr<HidEventSystemClient>(new HidEventSystemClient());
  client->system_ = system.core_;
  return client;
}

std::shared_ptr<HidEventSystemClient> HidEventSystemClient::create() { return create(HidSystem::shared()); }

std::optional<std::vector<HidService>> HidEventSystemClient::copyServices() const {
  if (system_->desktop->takeFailure("IOHIDEventSystemClientCopyServices")) return std::nullopt;
  std::lock_guard lock(system_->m);
  std::vector<HidService> out;
  for (const auto& d : system_->devices) {
    HidService s;
    s.device_ = d;
    out.push_back(std::move(s));
  }
  return out;
}

// ---- the HID system ---------------------------------------------------------------------------

HidSystem::HidSystem(SimDesktop& desktop, EventSystem& events, Clock& clock)
    : core_(std::make_shared<HidSystemCore>()) {
  core_->desktop = &desktop;
  core_->events = &events;
  core_->clock = &clock;
  load(KeyboardScenario::defaults().keyboards);
}

HidSystem::~HidSystem() = default;

HidSystem& HidSystem::shared() {
  static HidSystem* instance = [] {
    auto* hid = new HidSystem(SimDesktop::shared(), EventSystem::shared());
    // The desktop has already refused a scenario file it cannot use.
    if (auto sc = scenarioFromEnvironment(); sc && sc->keyboards) hid->load(sc->keyboards->keyboards);
    return hid;
  }();
  return *instance;
}

void HidSystem::load(const std::vector<KeyboardSpec>& devices) {
  std::lock_guard lock(core_->m);
  for (auto& d : core_->devices) d->present = false;
  core_->devices.clear();
  for (const auto& spec : devices) core_->makeDeviceLocked(core_, spec);
  core_->hidSystemPresent = true;
  core_->connections.clear();
  core_->capsDelay = kDefaultCapsLockDelay;
}

std::vector<KeyboardInfo> HidSystem::keyboards() const {
  bool latch = core_->events->capsLockLatch();
  std::lock_guard lock(core_->m);
  std::vector<KeyboardInfo> out;
  for (const auto& d : core_->devices) {
    KeyboardInfo k{d->identity, d->registryId, d->spec, {}, d->keyboard() && latch};
    for (auto [page, usage] : d->pressed) k.pressed.push_back({page, usage});
    out.push_back(std::move(k));
  }
  return out;
}

uint64_t HidSystem::addKeyboard(KeyboardSpec spec) {
  std::vector<Waker> wake;
  uint64_t identity = 0;
  {
    std::lock_guard lock(core_->m);
    auto d = core_->makeDeviceLocked(core_, std::move(spec));
    identity = d->identity;
    core_->announceLocked(d, wake);
  }
  HidSystemCore::wakeAll(wake);
  return identity;
}

bool HidSystem::removeKeyboard(uint64_t identity) {
  std::vector<Waker> wake;
  std::vector<uint16_t> held;
  {
    std::lock_guard lock(core_->m);
    auto d = core_->findLocked(identity);
    if (!d) return false;
    d->present = false;
    std::erase(core_->devices, d);
    for (auto [page, usage] : d->pressed)
      if (auto code = keyCodeForHidUsage({page, usage})) held.push_back(*code);
    d->pressed.clear();
    d->capsPressedAt.reset();
    for (auto& mgr : core_->liveManagersLocked()) {
      std::lock_guard mlock(mgr->m);
      if (!mgr->open || !mgr->holds(d)) continue;
      std::erase(mgr->matched, d);
      HidSystemCore::queueDeviceLocked(mgr, d, mgr->onRemoved, wake);
    }
  }
  HidSystemCore::wakeAll(wake);
  // The keys it held come up with it.
  for (uint16_t code : held) core_->events->hardwareKey(code, false);
  return true;
}

bool HidSystem::press(uint64_t keyboard, uint16_t keyCode, bool down, HardwareKey options, Done done) {
  // What reaches the event system: the key as it is, nothing (a Caps Lock
  // press the native delay holds back, or one released too soon), or a held
  // Caps Lock press that toggles on its release.
  enum class Pass { plain, nothing, heldCaps } pass = Pass::plain;
  std::vector<Waker> wake;
  {
    std::lock_guard lock(core_->m);
    std::shared_ptr<HidDeviceCore> d;
    if (keyboard) {
      d = core_->findLocked(keyboard);
      if (!d || !d->keyboard()) return false;
    } else {
      for (const auto& c : core_->devices)
        if (c->keyboard()) {
          d = c;
          break;
        }
    }
    if (d) {
      if (auto usage = hidUsageForKeyCode(keyCode)) {
        std::pair key{usage->page, usage->usage};
        if (down)
          d->pressed.insert(key);
        else
          d->pressed.erase(key);
        core_->reportValueLocked(d, *usage, down, wake);
      }
      if (keyCode == hidusage::capsLock && d->delayed()) {
        Nanos now = core_->clock->monotonic();
        if (down) {
          if (!d->capsPressedAt) d->capsPressedAt = now;
          pass = Pass::nothing;
        } else {
          bool held = d->capsPressedAt && now - *d->capsPressedAt >= core_->capsDelay;
          d->capsPressedAt.reset();
          pass = held ? Pass::heldCaps : Pass::nothing;
        }
      }
    }
  }
  HidSystemCore::wakeAll(wake);
  EventSystem& es = *core_->events;
  switch (pass) {
    case Pass::plain: es.hardwareKey(keyCode, down, options, std::move(done)); break;
    case Pass::nothing: es.hardwareKey(keyCode, false, options, std::move(done)); break;
    case Pass::heldCaps:
      es.hardwareKey(keyCode, true, options, std::move(done));
      es.hardwareKey(keyCode, false, options);
      break;
  }
  return true;
}

void HidSystem::setCapsLockDelay(Nanos delay) {
  std::lock_guard lock(core_->m);
  core_->capsDelay = delay;
}

Nanos HidSystem::capsLockDelay() const {
  std::lock_guard lock(core_->m);
  return core_->capsDelay;
}

void HidSystem::setClock(Clock& clock) {
  std::lock_guard lock(core_->m);
  core_->clock = &clock;
}

std::optional<std::vector<uint64_t>> HidSystem::copyMatchingServices(std::string_view className) const {
  if (core_->desktop->takeFailure("IOServiceGetMatchingServices")) return std::nullopt;
  std::vector<uint64_t> out;
  std::lock_guard lock(core_->m);
  if (className == kHidDeviceClass)
    for (const auto& d : core_->devices) out.push_back(d->registryId);
  else if (className == kHidSystemClass && core_->hidSystemPresent)
    out.push_back(kHidSystemService);
  return out;
}

HidDevice HidSystem::createDevice(uint64_t service) const {
  if (core_->desktop->takeFailure("IOHIDDeviceCreate")) return {};
  std::lock_guard lock(core_->m);
  for (const auto& d : core_->devices)
    if (d->registryId == service) return HidDevice(d);
  return {};
}

void HidSystem::setHidSystemPresent(bool present) {
  std::lock_guard lock(core_->m);
  core_->hidSystemPresent = present;
  if (!present) core_->connections.clear();
}

uint64_t HidSystem::getMatchingService(std::string_view className) const {
  if (core_->desktop->takeFailure("IOServiceGetMatchingService")) return 0;
  std::lock_guard lock(core_->m);
  return className == kHidSystemClass && core_->hidSystemPresent ? kHidSystemService : 0;
}

int32_t HidSystem::serviceOpen(uint64_t service, uint32_t type, uint32_t* connect) {
  if (connect) *connect = 0;
  {
    std::lock_guard lock(core_->m);
    if (service != kHidSystemService || !core_->hidSystemPresent) return ioreturn::badArgument;
  }
  if (auto code = core_->desktop->takeFailure("IOServiceOpen")) return *code;
  if (type != kHidParamConnectType) return ioreturn::badArgument;
  std::lock_guard lock(core_->m);
  uint32_t c = core_->nextConnection++;
  core_->connections.insert(c);
  if (connect) *connect = c;
  return ioreturn::success;
}

int32_t HidSystem::serviceClose(uint32_t connect) {
  std::lock_guard lock(core_->m);
  return core_->connections.erase(connect) ? ioreturn::success : ioreturn::badArgument;
}

size_t HidSystem::openConnections() const {
  std::lock_guard lock(core_->m);
  return core_->connections.size();
}

int32_t HidSystem::getModifierLockState(uint32_t connect, int32_t selector, bool* state) const {
  if (auto code = core_->desktop->takeFailure("IOHIDGetModifierLockState")) return *code;
  {
    std::lock_guard lock(core_->m);
    if (!core_->connections.count(connect) || selector != kHidCapsLockState) return ioreturn::badArgument;
  }
  if (state) *state = core_->events->capsLockLatch();
  return ioreturn::success;
}

int32_t HidSystem::setModifierLockState(uint32_t connect, int32_t selector, bool state) {
  if (auto code = core_->desktop->takeFailure("IOHIDSetModifierLockState")) return *code;
  {
    std::lock_guard lock(core_->m);
    if (!core_->connections.count(connect) || selector != kHidCapsLockState) return ioreturn::badArgument;
  }
  core_->events->setCapsLockLatch(state);
  return ioreturn::success;
}

SimDesktop& HidSystem::desktop() const { return *core_->desktop; }
EventSystem& HidSystem::events() const { return *core_->events; }

}  // namespace velmora::platform::input
