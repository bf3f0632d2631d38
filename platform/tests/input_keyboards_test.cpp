// Physical keyboards: the HID manager's matching, removal and values, Caps
// Lock with and without the native delay, the lock connection, open
// failures, the registry and the HID event system's services.
#include <gtest/gtest.h>

#include <string>

#include "platform/input/hid.hpp"

namespace velmora::platform::input {
namespace {

using namespace std::chrono_literals;

struct Report {
  std::string kind;  // "matched", "removed", "value"
  uint64_t device = 0;
  HidUsage usage{};
  int64_t value = 0;
  bool operator==(const Report&) const = default;
};

KeyboardSpec keyboardSpec(uint32_t vendor, uint32_t product, std::string name) {
  KeyboardSpec k;
  k.vendorId = vendor;
  k.productId = product;
  k.product = std::move(name);
  return k;
}

class KeyboardsTest : public ::testing::Test {
 protected:
  // A manager as the remapper sets one up: keyboards, the keyboard page, all
  // three callbacks, on this thread's loop.
  std::shared_ptr<HidManager> keyboardManager(bool open = true) {
    auto m = HidManager::create(hid);
    EXPECT_TRUE(m);
    m->setDeviceMatching(DeviceMatching{hidusage::genericDesktop, hidusage::keyboard});
    m->setInputValueMatching(hidusage::keyboardPage);
    m->registerInputValueCallback([this](int32_t r, const HidValue& v) {
      EXPECT_EQ(r, ioreturn::success);
      reports.push_back({"value", v.element.device().identity(), {v.element.usagePage(), v.element.usage()}, v.integer});
    });
    m->registerDeviceMatchingCallback(
        [this](int32_t, const HidDevice& d) { reports.push_back({"matched", d.identity(), {}, 0}); });
    m->registerDeviceRemovalCallback([this](int32_t, const HidDevice& d) {
      reports.push_back({"removed", d.identity(), {}, 0});
      removedVendor = d.property("VendorID");
    });
    m->scheduleWithRunLoop(RunLoop::current());
    if (open) {
      EXPECT_EQ(m->open(), ioreturn::success);
    }
    return m;
  }
  void settle() {
    ASSERT_TRUE(es.waitUntilIdle(5s));
    while (RunLoop::current().run_once(Nanos(0))) {
    }
  }
  std::vector<Report> take() {
    settle();
    return std::exchange(reports, {});
  }
  uint64_t builtin() const { return hid.keyboards().at(0).identity; }
  void tap(uint64_t keyboard, uint16_t code, Nanos held) {
    ASSERT_TRUE(hid.press(keyboard, code, true));
    clock.advance(held);
    ASSERT_TRUE(hid.press(keyboard, code, false));
    settle();
  }
  Delivery last() {
    auto all = es.recentDeliveries(1);
    return all.empty() ? Delivery{} : all.back();
  }
  bool led(size_t index) const { return hid.keyboards().at(index).capsLockLed; }

  FakeClock clock;
  SimDesktop desk;
  EventSystem es{desk, clock};
  HidSystem hid{desk, es, clock};
  std::vector<Report> reports;
  std::optional<HidProperty> removedVendor;
};

TEST_F(KeyboardsTest, MatchingAndRemovalReportDevicesWithTheirProperties) {
  auto m = keyboardManager();
  // Nothing runs before the loop does.
  EXPECT_TRUE(reports.empty());
  uint64_t first = builtin();
  EXPECT_EQ(take(), (std::vector<Report>{{"matched", first, {}, 0}}));

  KeyboardSpec usb = keyboardSpec(0x046D, 0xC31C, "USB Keyboard");
  usb.product.reset();
  usb.locationId = 0x14100000;
  uint64_t second = hid.addKeyboard(usb);
  KeyboardSpec mouse = keyboardSpec(0x046D, 0xC077, "USB Mouse");
  mouse.usage = 2;
  uint64_t pointer = hid.addKeyboard(mouse);
  EXPECT_EQ(take(), (std::vector<Report>{{"matched", second, {}, 0}}));

  auto devices = m->copyDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].property("Product"), std::optional<HidProperty>("Apple Internal Keyboard / Trackpad"));
  EXPECT_EQ(devices[0].property("VendorID"), std::optional<HidProperty>(int64_t{0x05AC}));
  EXPECT_EQ(devices[1].property("ProductID"), std::optional<HidProperty>(int64_t{0xC31C}));
  EXPECT_EQ(devices[1].property("LocationID"), std::optional<HidProperty>(int64_t{0x14100000}));
  EXPECT_EQ(devices[1].property("Product"), std::nullopt);
  EXPECT_TRUE(devices[1].conformsTo(hidusage::genericDesktop, hidusage::keyboard));

  // Every HID device is in the registry, keyboard or not.
  auto services = hid.copyMatchingServices(kHidDeviceClass);
  ASSERT_TRUE(services);
  ASSERT_EQ(services->size(), 3u);
  HidDevice third = hid.createDevice(services->at(2));
  EXPECT_EQ(third.identity(), pointer);
  EXPECT_FALSE(third.conformsTo(hidusage::genericDesktop, hidusage::keyboard));

  HidDevice kept = devices[1];
  ASSERT_TRUE(hid.removeKeyboard(second));
  EXPECT_FALSE(hid.removeKeyboard(second));
  EXPECT_EQ(take(), (std::vector<Report>{{"removed", second, {}, 0}}));
  // The removed device still tells what it was.
  EXPECT_EQ(removedVendor, std::optional<HidProperty>(int64_t{0x046D}));
  EXPECT_EQ(kept.open(), ioreturn::noDevice);
  EXPECT_EQ(m->copyDevices().size(), 1u);

  // Plugged back in, it is a new device.
  uint64_t again = hid.addKeyboard(usb);
  EXPECT_NE(again, second);
  EXPECT_EQ(take(), (std::vector<Report>{{"matched", again, {}, 0}}));

  // A closed manager reports nothing more, even what it had queued.
  hid.removeKeyboard(again);
  EXPECT_EQ(m->close(), ioreturn::success);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(m->close(), ioreturn::notOpen);
}

TEST_F(KeyboardsTest, AManagerReportsOnlyOnceScheduled) {
  auto m = keyboardManager(false);
  m->unscheduleFromRunLoop();
  EXPECT_EQ(m->open(), ioreturn::success);
  EXPECT_TRUE(take().empty());
  m->scheduleWithRunLoop(RunLoop::current());
  EXPECT_EQ(take(), (std::vector<Report>{{"matched", builtin(), {}, 0}}));
}

TEST_F(KeyboardsTest, KeysGiveTheirHidValuesThenTheHardwareKey) {
  auto m = keyboardManager();
  uint64_t first = builtin();
  uint64_t second = hid.addKeyboard(keyboardSpec(0x046D, 0xC31C, "USB Keyboard"));
  take();

  ASSERT_TRUE(hid.press(0, 0x04, true));  // H on the first keyboard
  auto elements = m->copyDevices()[0].copyMatchingElements(hidusage::keyboardPage, 0x0B);
  ASSERT_EQ(elements.size(), 1u);
  int64_t value = -1;
  EXPECT_EQ(m->copyDevices()[0].getValue(elements[0], &value), ioreturn::success);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(take(), (std::vector<Report>{{"value", first, {7, 0x0B}, 1}}));
  EXPECT_EQ(last().event->type(), type::keyDown);
  EXPECT_EQ(last().event->integerField(field::keyboardKeycode), 0x04);

  ASSERT_TRUE(hid.press(second, 0x38, true));  // left shift on the second
  ASSERT_TRUE(hid.press(0, 0x04, false));
  ASSERT_TRUE(hid.press(0, 0x3F, true));  // Fn: not on the keyboard page
  EXPECT_EQ(take(), (std::vector<Report>{{"value", second, {7, 0xE1}, 1}, {"value", first, {7, 0x0B}, 0}}));
  EXPECT_TRUE(last().event->flags() & flags::secondaryFn);
  EXPECT_EQ(m->copyDevices()[0].getValue(elements[0], &value), ioreturn::success);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(hid.keyboards()[1].pressed, (std::vector<HidUsage>{{7, 0xE1}}));

  // A keyboard that is not there presses nothing.
  EXPECT_FALSE(hid.press(0xDEAD, 0x04, true));
  // Unplugged, its held keys come up.
  ASSERT_TRUE(hid.removeKeyboard(second));
  settle();
  EXPECT_FALSE(es.keyState(SourceState::hidSystem, 0x38));
}

TEST_F(KeyboardsTest, EveryKeyCodeHasOneUsageAndBack) {
  struct Case {
    uint16_t keyCode;
    HidUsage usage;
  };
  const Case cases[] = {
      {0x00, {7, 0x04}}, {0x06, {7, 0x1D}}, {0x1D, {7, 0x27}}, {0x24, {7, 0x28}}, {0x39, {7, 0x39}},
      {0x7A, {7, 0x3A}}, {0x69, {7, 0x68}}, {0x40, {7, 0x6C}}, {0x4C, {7, 0x58}}, {0x34, {7, 0x58}},
      {0x3B, {7, 0xE0}}, {0x36, {7, 0xE7}}, {0x7E, {7, 0x52}}, {0x3F, {0xFF, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(hidUsageForKeyCode(c.keyCode), c.usage) << c.keyCode;
  EXPECT_EQ(hidUsageForKeyCode(0x80), std::nullopt);
  // No two key codes share a usage (0x34 is the second enter key).
  for (uint16_t code = 0; code < 128; ++code)
    if (auto u = hidUsageForKeyCode(code); u && code != 0x34) {
      EXPECT_EQ(keyCodeForHidUsage(*u), code) << code;
    }
}

TEST_F(KeyboardsTest, CapsLockTogglesByTheNativeDelayUnlessItsOverrideIsZero) {
  struct Case {
    const char* name;
    std::optional<int64_t> override;
    Nanos held;
    bool toggles;
  };
  const Case cases[] = {
      {"override 0, short tap", 0, 10ms, true},
      {"no override, short tap", std::nullopt, 50ms, false},
      {"no override, held past the delay", std::nullopt, 150ms, true},
      {"another override, short tap", 5, 50ms, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    es.reset();
    KeyboardSpec k;
    k.capsLockDelayOverride = c.override;
    hid.load({k});
    auto m = keyboardManager();
    take();
    tap(0, 57, c.held);
    // The HID values arrive either way: the remapper sees every tap there.
    auto values = take();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].usage, (HidUsage{7, 57}));
    EXPECT_EQ(values[0].value, 1);
    EXPECT_EQ(values[1].value, 0);
    EXPECT_EQ(es.capsLockLatch(), c.toggles);
    EXPECT_EQ(led(0), c.toggles);
    // The tap's view: the press with alpha shift and the release without
    // (the latch stays on), or nothing at all.
    std::vector<uint64_t> seen;
    for (const auto& d : es.recentDeliveries())
      if (d.fate == Fate::delivered && d.event->type() == type::flagsChanged) seen.push_back(d.event->flags());
    const std::vector<uint64_t> pressAndRelease{flags::alphaShift, 0};
    EXPECT_EQ(seen, c.toggles ? pressAndRelease : std::vector<uint64_t>{});
  }
}

TEST_F(KeyboardsTest, WritingTheOverrideThroughTheEventSystemRemovesTheDelay) {
  KeyboardSpec plain;
  KeyboardSpec locked;
  locked.capsLockDelayOverride = 7;
  locked.capsLockDelayWritable = false;
  KeyboardSpec unreadable;
  unreadable.capsLockDelayReadable = false;
  unreadable.registryIdNumeric = false;
  hid.load({plain, locked, unreadable});
  auto client = HidEventSystemClient::create(hid);
  ASSERT_TRUE(client);
  auto services = client->copyServices();
  ASSERT_TRUE(services);
  ASSERT_EQ(services->size(), 3u);
  EXPECT_TRUE(services->at(0).conformsTo(hidusage::genericDesktop, hidusage::keyboard));
  EXPECT_TRUE(services->at(0).registryId());
  EXPECT_EQ(services->at(2).registryId(), std::nullopt);
  EXPECT_EQ(services->at(0).copyIntegerProperty(kCapsLockDelayOverrideKey), std::nullopt);
  EXPECT_EQ(services->at(1).copyIntegerProperty(kCapsLockDelayOverrideKey), 7);
  EXPECT_EQ(services->at(0).copyIntegerProperty("Other"), std::nullopt);

  EXPECT_TRUE(services->at(0).setIntegerProperty(kCapsLockDelayOverrideKey, 0));
  EXPECT_FALSE(services->at(1).setIntegerProperty(kCapsLockDelayOverrideKey, 0));
  EXPECT_TRUE(services->at(2).setIntegerProperty(kCapsLockDelayOverrideKey, 0));
  EXPECT_EQ(services->at(0).copyIntegerProperty(kCapsLockDelayOverrideKey), 0);
  EXPECT_EQ(services->at(1).copyIntegerProperty(kCapsLockDelayOverrideKey), 7);
  EXPECT_EQ(services->at(2).copyIntegerProperty(kCapsLockDelayOverrideKey), std::nullopt);
  EXPECT_EQ(hid.keyboards()[0].spec.capsLockDelayOverride, 0);

  auto ids = hid.keyboards();
  tap(ids[0].identity, 57, 10ms);
  EXPECT_TRUE(es.capsLockLatch());
  tap(ids[1].identity, 57, 10ms);  // still delayed: nothing changes
  EXPECT_TRUE(es.capsLockLatch());
  // Every keyboard's light shows the one latch.
  EXPECT_TRUE(led(1));

  hid.removeKeyboard(ids[0].identity);
  EXPECT_FALSE(services->at(0).setIntegerProperty(kCapsLockDelayOverrideKey, 0));

  desk.failNext("IOHIDEventSystemClientCopyServices", 1);
  EXPECT_EQ(client->copyServices(), std::nullopt);
  desk.failNext("IOHIDEventSystemClientCreateSimpleClient", 1);
  EXPECT_FALSE(HidEventSystemClient::create(hid));
}

TEST_F(KeyboardsTest, TheLockConnectionReadsAndClearsTheLatchWithoutAnEvent) {
  uint64_t service = hid.getMatchingService(kHidSystemClass);
  ASSERT_NE(service, 0u);
  uint32_t conn = 0;
  ASSERT_EQ(hid.serviceOpen(service, kHidParamConnectType, &conn), ioreturn::success);
  EXPECT_NE(conn, 0u);

  es.hardwareKey(57, true);
  es.hardwareKey(57, false);
  settle();
  bool on = false;
  EXPECT_EQ(hid.getModifierLockState(conn, kHidCapsLockState, &on), ioreturn::success);
  EXPECT_TRUE(on);
  EXPECT_TRUE(led(0));

  size_t before = es.recentDeliveries().size();
  EXPECT_EQ(hid.setModifierLockState(conn, kHidCapsLockState, false), ioreturn::success);
  settle();
  EXPECT_EQ(es.recentDeliveries().size(), before);
  EXPECT_FALSE(es.capsLockLatch());
  EXPECT_FALSE(led(0));
  EXPECT_EQ(es.flagsState(SourceState::hidSystem) & flags::alphaShift, 0u);
  // The next key shows it.
  es.hardwareKey(0x04, true);
  settle();
  EXPECT_EQ(last().event->flags() & flags::alphaShift, 0u);

  // Wrong arguments.
  uint32_t other = 0;
  EXPECT_EQ(hid.serviceOpen(service, 0, &other), ioreturn::badArgument);
  EXPECT_EQ(hid.serviceOpen(service + 1, kHidParamConnectType, &other), ioreturn::badArgument);
  EXPECT_EQ(hid.getModifierLockState(conn, 2, &on), ioreturn::badArgument);
  EXPECT_EQ(hid.serviceClose(conn), ioreturn::success);
  EXPECT_EQ(hid.serviceClose(conn), ioreturn::badArgument);
  EXPECT_EQ(hid.setModifierLockState(conn, kHidCapsLockState, false), ioreturn::badArgument);
}

TEST_F(KeyboardsTest, LockConnectionCallsFailByInjection) {
  struct Case {
    const char* call;
    int32_t code;
  };
  const Case cases[] = {{"IOServiceOpen", ioreturn::notPrivileged},
                        {"IOHIDGetModifierLockState", ioreturn::notPermitted},
                        {"IOHIDSetModifierLockState", ioreturn::exclusiveAccess}};
  uint64_t service = hid.getMatchingService(kHidSystemClass);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    es.setCapsLockLatch(true);
    desk.failNext(c.call, c.code);
    uint32_t conn = 0;
    int32_t opened = hid.serviceOpen(service, kHidParamConnectType, &conn);
    bool state = false;
    int32_t got = opened ? opened : hid.getModifierLockState(conn, kHidCapsLockState, &state);
    int32_t set = opened || got ? got : hid.setModifierLockState(conn, kHidCapsLockState, false);
    EXPECT_EQ(set, c.code);
    // A failed call changes nothing.
    EXPECT_TRUE(es.capsLockLatch());
    if (conn) hid.serviceClose(conn);
  }
  EXPECT_EQ(hid.openConnections(), 0u);
  desk.failNext("IOServiceGetMatchingService", 1);
  EXPECT_EQ(hid.getMatchingService(kHidSystemClass), 0u);
}

TEST_F(KeyboardsTest, AnAbsentHidSystemCannotBeFoundOrOpened) {
  uint64_t service = hid.getMatchingService(kHidSystemClass);
  uint32_t open = 0, conn = 0;
  ASSERT_EQ(hid.serviceOpen(service, kHidParamConnectType, &open), ioreturn::success);
  hid.setHidSystemPresent(false);
  EXPECT_EQ(hid.getMatchingService(kHidSystemClass), 0u);
  EXPECT_EQ(hid.copyMatchingServices(kHidSystemClass), std::vector<uint64_t>{});
  EXPECT_EQ(hid.serviceOpen(service, kHidParamConnectType, &conn), ioreturn::badArgument);
  EXPECT_EQ(conn, 0u);
  // Connections did not outlive it.
  EXPECT_EQ(hid.setModifierLockState(open, kHidCapsLockState, false), ioreturn::badArgument);
  EXPECT_EQ(hid.openConnections(), 0u);
  hid.setHidSystemPresent(true);
  EXPECT_EQ(hid.getMatchingService(kHidSystemClass), service);
}

TEST_F(KeyboardsTest, OpenFailuresAnswerTheirCodes) {
  for (int32_t code : {ioreturn::notPrivileged, ioreturn::notPermitted, ioreturn::exclusiveAccess, int32_t{-536870911}}) {
    SCOPED_TRACE(code);
    desk.failNext("IOHIDManagerOpen", code);
    auto m = keyboardManager(false);
    EXPECT_EQ(m->open(), code);
    EXPECT_FALSE(m->isOpen());
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(m->copyDevices().empty());
  }
  // A keyboard that cannot be opened fails the manager, and alone its own open.
  KeyboardSpec busy = keyboardSpec(0x05AC, 0x0267, "Magic Keyboard");
  busy.openResult = ioreturn::exclusiveAccess;
  hid.addKeyboard(busy);
  auto m = keyboardManager(false);
  EXPECT_EQ(m->open(), ioreturn::exclusiveAccess);
  auto services = hid.copyMatchingServices(kHidDeviceClass);
  ASSERT_TRUE(services);
  EXPECT_EQ(hid.createDevice(services->at(0)).open(), ioreturn::success);
  EXPECT_EQ(hid.createDevice(services->at(1)).open(), ioreturn::exclusiveAccess);
  desk.failNext("IOHIDDeviceOpen", ioreturn::notPermitted);
  EXPECT_EQ(hid.createDevice(services->at(0)).open(), ioreturn::notPermitted);

  desk.failNext("IOHIDManagerCreate", 1);
  EXPECT_FALSE(HidManager::create(hid));
  desk.failNext("IOServiceGetMatchingServices", 1);
  EXPECT_EQ(hid.copyMatchingServices(kHidDeviceClass), std::nullopt);
  desk.failNext("IOHIDDeviceCreate", 1);
  EXPECT_FALSE(hid.createDevice(services->at(0)));
}

TEST_F(KeyboardsTest, KeyboardsStayMatchedAcrossSleepAndWake) {
  auto m = keyboardManager();
  take();
  es.sleep();
  es.wake();
  tap(0, 0x04, 10ms);
  auto after = take();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].kind, "value");
  EXPECT_EQ(m->copyDevices().size(), 1u);
}

}  // namespace
}  // namespace velmora::platform::input
