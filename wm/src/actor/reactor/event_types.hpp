#pragma once
// The small values the reactor's events carry, shared with the actors that
// send them.
#include <cstdint>
#include <string>

#include "model/window_tx_store.hpp"
#include "platform/desktop_types.hpp"

namespace quarn_wm::actor::reactor {

// `Yes` marks an activation or main-window change the window manager caused
// itself, which must not set off follow-up behaviour.
enum class Quiet : std::uint8_t { Yes, No };
enum class MouseButton : std::uint8_t { Left, Right };
// The button state when the change was seen; absent when unknown.
enum class MouseState : std::uint8_t { Up, Down };
// `Fullscreen`: the window appeared on or left a native-fullscreen space.
enum class SpaceKind : std::uint8_t { User, Fullscreen };
// What a mouse press with the drag modifier held starts.
enum class ModifierAction : std::uint8_t { None, Move };
// Why a window's accessibility element stopped being usable.
enum class WindowInvalidationSource : std::uint8_t { AxDestroyedNotification, InvalidUiElement, StaleAxElement };

using model::TransactionId;

// True when the frame change answers one of the reactor's frame requests.
struct Requested {
  bool value = false;
  bool operator==(const Requested&) const = default;
};

// The pointer position during a window drag.
struct DragMotion {
  velmora::platform::Point point;
  bool operator==(const DragMotion&) const = default;
};

const char* name_of(Quiet v);
const char* name_of(MouseButton v);
const char* name_of(MouseState v);
const char* name_of(SpaceKind v);
const char* name_of(ModifierAction v);
const char* name_of(WindowInvalidationSource v);

}  // namespace quarn_wm::actor::reactor
