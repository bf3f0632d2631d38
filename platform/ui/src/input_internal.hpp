#pragma once
// What the toolkit's sources share about input.
#include <cstdint>
#include <memory>

#include "platform/ui/geometry.hpp"

namespace velmora::ui {
class Window;
class View;
class Menu;
struct Event;
namespace detail {

// This program's window that takes a pointer event at a global point (top-
// left origin): the frontmost ordered-in window under it that does not let
// the pointer through, when that window is ours; null under a foreign one.
std::shared_ptr<Window> windowTakingPointerAt(Point global);
// A point between global coordinates and screen coordinates.
Point screenPointFromGlobal(Point global);
Point globalPointFromScreen(Point screen);
// Closes the transient popovers shown outside the window `number` (0: all).
void closeTransientPopoversOutside(uint32_t number);

// Pop-up menus (a status item's): opens `menu` with its top-left corner at
// a screen point, closing any other; whether one (or `menu`) is up; whether
// a window is one of theirs; closes them without choosing; a key event
// while one is up (true: the menu took it).
// The events being handled count as handled now (their posters go on): a
// nested loop (mouse tracking, a modal panel) lets the next events come.
void markEventsHandled();

void popUpMenu(const std::shared_ptr<Menu>& menu, Point topLeft);
bool popUpMenuShown(const Menu* menu = nullptr);
bool isPopUpMenuWindow(uint32_t number);
void closePopUpMenus();
bool popUpMenuKey(const Event& e);

}  // namespace detail
}  // namespace velmora::ui
