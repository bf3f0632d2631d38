#include <gtest/gtest.h>

#include "sim_fixture.hpp"
#include "sys/axuielement.hpp"
#include "sys/enhanced_ui.hpp"

namespace quarn_wm::sys {
namespace ax_element_test {
namespace {

using axuielement::AXUIElement;
using axuielement::Error;
using velmora::platform::AxArray;
using velmora::platform::AxErrorValue;
using velmora::platform::AxValue;
using velmora::platform::Point;
using velmora::platform::Rect;
using velmora::platform::Size;

class AxElementTest : public testing::SimDesktopTest {
 protected:
  AXUIElement window() { return AXUIElement(desk().axWindowElement(40571)); }
  AXUIElement app() { return AXUIElement::application(812); }
};

TEST_F(AxElementTest, ReadsWindowAttributesFromTheModel) {
  EXPECT_EQ(window().role().value(), "AXWindow");
  EXPECT_EQ(window().subrole().value(), "AXStandardWindow");
  EXPECT_EQ(window().title().value(), "Untitled");
  EXPECT_EQ(window().frame().value(), (Rect{100, 100, 800, 600}));
  EXPECT_EQ(window().bool_attribute("AXMinimized").value(), false);
  EXPECT_EQ(window().window_id().value(), 40571u);
  auto parent = window().parent();
  ASSERT_TRUE(parent && *parent);
  EXPECT_EQ(**parent, app());  // the model hands out one element per application
  auto windows = app().elements_attribute("AXWindows");
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 1u);
  EXPECT_EQ((*windows)[0], window());
}

TEST_F(AxElementTest, AttributeWithoutValue) {
  for (const char* name : {"AXTitle", "AXChildren", "AXParent"}) desk().setAttributeOverride(window().raw(), name, AxValue());
  EXPECT_EQ(window().attribute("AXTitle").error(), Error::not_found());
  EXPECT_EQ(window().title().error().to_string(), "value not found");
  EXPECT_TRUE(window().elements_attribute("AXChildren").value().empty());
  auto parent = window().parent();
  ASSERT_TRUE(parent);
  EXPECT_FALSE(parent->has_value());
}

TEST_F(AxElementTest, ValuesOfTheWrongTypeAreFailure) {
  AxArray mixed{AxValue(window().raw()), AxValue(app().raw()), AxValue(std::string("not an element"))};
  desk().setAttributeOverride(app().raw(), "AXChildren", AxValue(mixed));
  desk().setAttributeOverride(window().raw(), "AXFrame", AxValue(Point{1, 2}));
  desk().setAttributeOverride(window().raw(), "AXTitle", AxValue(int64_t{5}));
  desk().setAttributeOverride(window().raw(), "AXParent", AxValue(std::string("x")));
  desk().setAttributeOverride(window().raw(), "AXMinimized", AxValue(std::string("no")));
  EXPECT_EQ(app().elements_attribute("AXChildren").error(), Error::ax(-25200));
  EXPECT_EQ(app().elements_attribute("AXTitle").error(), Error::ax(-25200));  // not an array
  EXPECT_EQ(window().frame().error(), Error::ax(-25200));
  EXPECT_EQ(window().title().error(), Error::ax(-25200));
  EXPECT_EQ(window().parent().error(), Error::ax(-25200));
  EXPECT_EQ(window().bool_attribute("AXMinimized").error(), Error::ax(-25200));
  EXPECT_EQ(window().frame().error().to_string(), "AX error -25200");
  // The application's children name the application itself: a cycle of
  // shared elements that only taking the override away breaks.
  desk().clearAttributeOverride(app().raw(), "AXChildren");
}

TEST_F(AxElementTest, SystemCodesPassThroughUnchanged) {
  // Invalid element: the window is gone.
  AXUIElement gone = window();
  ASSERT_TRUE(desk().closeWindow(40571));
  EXPECT_EQ(gone.role().error(), Error::ax(-25202));
  EXPECT_EQ(gone.set_position({0, 0}).error(), Error::ax(-25202));
  EXPECT_EQ(gone.parent().error(), Error::ax(-25202));
  // Unsupported attribute, and a busy application.
  desk().load({});
  int pid = desk().launchApp({});
  uint32_t wid = desk().openWindow({.pid = pid});
  AXUIElement w(desk().axWindowElement(wid));
  EXPECT_EQ(w.attribute("AXNoSuchThing").error(), Error::ax(-25205));
  EXPECT_EQ(w.is_settable("AXNoSuchThing").error(), Error::ax(-25205));
  desk().failNext("AXUIElementCopyAttributeValue", -25204, 2, "AXRole");
  EXPECT_EQ(w.role().error(), Error::ax(-25204));
  EXPECT_EQ(w.title().value(), "");  // only AXRole reads fail
  EXPECT_EQ(w.role().error(), Error::ax(-25204));
  EXPECT_EQ(w.role().value(), "AXWindow");  // injected twice, then normal again
  desk().setAppAxError(pid, -25204);
  EXPECT_EQ(w.frame().error(), Error::ax(-25204));
  EXPECT_EQ(w.is_settable("AXPosition").error(), Error::ax(-25204));
}

TEST_F(AxElementTest, WritesMoveTheWindowAndKeepItsLimits) {
  desk().load({});
  int pid = desk().launchApp({});
  uint32_t wid = desk().openWindow({.pid = pid, .frame = {0, 0, 500, 400}, .minSize = {300, 200}});
  AXUIElement w(desk().axWindowElement(wid));
  ASSERT_TRUE(w.set_size({100, 900}));
  ASSERT_TRUE(w.set_position({40, 60}));
  EXPECT_EQ(desk().window(wid)->spec.frame, (Rect{40, 60, 300, 900}));
  EXPECT_TRUE(w.is_settable("AXPosition").value());
  EXPECT_FALSE(w.is_settable("AXTitle").value());
  EXPECT_EQ(w.set_bool_attribute("AXTitle", true).error(), Error::ax(-25205));
  desk().failNext("AXUIElementSetAttributeValue", -25204, 1, "AXPosition");
  EXPECT_EQ(w.set_position({0, 0}).error(), Error::ax(-25204));
  EXPECT_EQ(desk().window(wid)->spec.frame.origin(), (Point{40, 60}));
}

TEST_F(AxElementTest, BatchReadOfWindowInfo) {
  auto names = axuielement::window_info_attribute_names();
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
            (std::vector<std::string>{"AXFrame", "AXRole", "AXSubrole", "AXMinimized", "AXTitle"}));
  EXPECT_EQ(names.data(), axuielement::window_info_attribute_names().data());  // made once per thread
  desk().setAttributeOverride(window().raw(), "AXSubrole", AxValue());
  auto values = window().copy_multiple(names, false);
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 5u);
  EXPECT_EQ(*(*values)[0].get<Rect>(), (Rect{100, 100, 800, 600}));
  EXPECT_EQ(*(*values)[2].get<AxErrorValue>(), AxErrorValue{-25212});
  EXPECT_EQ(*(*values)[4].get<std::string>(), "Untitled");
}

// Counts the writes of AXEnhancedUserInterface through the model's answers.
struct EnhancedCase {
  const char* name;
  bool initially_on;
  bool supported;
  bool expect_unsupported;
};

TEST_F(AxElementTest, EnhancedUiGuard) {
  const EnhancedCase cases[] = {
      {"already off: nothing written", false, true, false},
      {"on: off while held, back on after", true, true, false},
      {"unsupported: marked once, never touched", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velmora::platform::Scenario sc;
    sc.apps.push_back({.pid = 900, .enhancedUserInterface = c.initially_on,
                       .enhancedUserInterfaceSupported = c.supported});
    desk().load(sc);
    AXUIElement a = AXUIElement::application(900);
    enhanced_ui::EnhancedUi guard;
    guard.acquire(a);
    guard.acquire(a);  // nested: counts only
    auto state = [&] { return a.bool_attribute("AXEnhancedUserInterface"); };
    if (c.supported) {
      EXPECT_FALSE(state().value());
    }
    guard.release(a);
    if (c.supported) {
      EXPECT_FALSE(state().value());  // not before the last release
    }
    guard.release(a);
    if (c.supported) {
      EXPECT_EQ(state().value(), c.initially_on);
    }
    EXPECT_EQ(guard.unsupported(), c.expect_unsupported);
    EXPECT_FALSE(guard.disabled());
    EXPECT_EQ(guard.count(), 0u);
    guard.release(a);  // an extra release does nothing
    EXPECT_EQ(guard.count(), 0u);
  }
}

TEST_F(AxElementTest, EnhancedUiRetriesAFailedRestoreAtTheNextOutermostRelease) {
  velmora::platform::Scenario sc;
  sc.apps.push_back({.pid = 900, .enhancedUserInterface = true});
  desk().load(sc);
  AXUIElement a = AXUIElement::application(900);
  enhanced_ui::EnhancedUi guard;
  guard.acquire(a);
  desk().failNext("AXUIElementSetAttributeValue", -25204, 1, "AXEnhancedUserInterface");
  guard.release(a);
  EXPECT_TRUE(guard.disabled());
  EXPECT_FALSE(a.bool_attribute("AXEnhancedUserInterface").value());
  guard.acquire(a);  // sees `disabled`: neither reads nor writes
  guard.release(a);
  EXPECT_FALSE(guard.disabled());
  EXPECT_TRUE(a.bool_attribute("AXEnhancedUserInterface").value());
  // A restore refused as unsupported clears the debt and stops all later writes.
  guard.acquire(a);
  desk().failNext("AXUIElementSetAttributeValue", -25205, 1, "AXEnhancedUserInterface");
  guard.release(a);
  EXPECT_FALSE(guard.disabled());
  EXPECT_TRUE(guard.unsupported());
}

}  // namespace
}  // namespace ax_element_test
}  // namespace quarn_wm::sys
