#pragma once
// The geometry and texts that the display commands, drags, workflows and
// space look-ups share, and the drag settings' drop action, as free functions
// over plain values.
//
//   fit_size_in_frame({0, 0, 1440, 900}, 800, 600)   // {320, 150, 800, 600}
//   screen_in_direction(screens, Direction::right, {720, 450})
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/config.hpp"
#include "model/ids.hpp"
#include "layout_engine/layout_system.hpp"
#include "platform/desktop_types.hpp"
#include "quarn_protocol/arguments.hpp"
#include "sys/screen.hpp"

namespace quarn_wm::actor::reactor {

// A window of w × h centred in the frame, its origin kept inside the frame
// (at the frame's origin when the window is the larger).
model::CGRect fit_size_in_frame(const model::CGRect& frame, double w, double h);

// The nearest screen beyond `p` in the direction, skipping the screens that
// hold `p` (edges inclusive); ties go to the smaller offset across the
// direction, then to the first in list order.
std::optional<sys::screen::ScreenInfo> screen_in_direction(const std::vector<sys::screen::ScreenInfo>& screens,
                                                           quarn_protocol::Direction d, velmora::platform::Point p);

// The given point, else the centre of the screen showing the space, else of
// the first screen; none without screens.
std::optional<velmora::platform::Point> screen_center_of_space(std::optional<velmora::platform::Point> point,
                                                               const std::vector<sys::screen::ScreenInfo>& screens,
                                                               std::optional<model::SpaceId> space);

// The display identifier of the first screen showing the space.
std::optional<std::string> display_identifier_of_space(const std::vector<sys::screen::ScreenInfo>& screens,
                                                       model::SpaceId space);

velmora::platform::Point frame_center(const model::CGRect& frame);

// The point lies in the frame, edges included.
bool contains_inclusive(const model::CGRect& frame, velmora::platform::Point p);

// "Some(<space>)", or "None", as the log lines write an optional space.
std::string optional_space_text(const std::optional<model::SpaceId>& space);

// The two frames have the same size, to a tenth of a point.
bool size_unchanged(const model::CGRect& a, const model::CGRect& b);
// The two frames have the same origin, to a tenth of a point.
bool origin_unchanged(const model::CGRect& a, const model::CGRect& b);

// A process id as the log lines write it.
std::string pid_text(std::int32_t pid);

// The log targets of event families whose steps lie in several files.
inline constexpr const char* kWindowDiscoveryTarget = "quarn_wm::actor::reactor::events::window_discovery";
inline constexpr const char* kWindowEventsTarget = "quarn_wm::actor::reactor::events::window";
inline constexpr const char* kSpaceEventsTarget = "quarn_wm::actor::reactor::events::space";

// The centre zone's action of a drag: swap or stack.
layout::WindowDropAction configured_drop_action(const quarn_wm::config::DragDropSettings& settings);

}  // namespace quarn_wm::actor::reactor
