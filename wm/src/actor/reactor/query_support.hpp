#pragma once
// What the query, layout-state, menu-bar, IPC-event and dump code share:
// the screen that shows a space, its display identifier, and the container
// tree of one workspace of a space as the layout engine holds it.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "layout_engine/container_tree.hpp"
#include "actor/reactor/query.hpp"
#include "layout_engine/engine_state.hpp"
#include "model/window_store.hpp"
#include "sys/app.hpp"
#include "sys/screen.hpp"

namespace quarn_wm::actor::reactor {

class Reactor;

// Whether the queries answer for a window with this store record: it has
// its information and is neither minimized nor unmanageable (its
// application must be known as well).
bool answers_for(const model::WindowRecord& record);
// What Reactor::window_data answers for such a window of the application
// `app`, with whether it floats and whether it is the main window as the
// caller found them; `data` is fresh. The summary is its JSON form's part.
void fill_window_summary(RuntimeWindowSummary& data, model::WindowId window, const model::RecordedWindowInfo& recorded,
                         const sys::app::AppInfo& app, bool floating, bool focused);
void fill_window_data(RuntimeWindowData& data, model::WindowId window, const model::RecordedWindowInfo& recorded,
                      const sys::app::AppInfo& app, bool floating, bool focused);

// The first screen in list order that shows the space.
const sys::screen::ScreenInfo* first_screen_showing(const std::vector<sys::screen::ScreenInfo>& screens,
                                                    model::SpaceId space);
// The screen's display identifier; none when it is empty.
std::optional<std::string> display_id(const sys::screen::ScreenInfo& screen);

using WorkspaceTree = layout::WorkspaceContainerTree<model::VirtualWorkspaceId>;
// The workspace at a position in the space's list (else the active one):
// none without an active workspace, past the end, for a workspace of
// another space or one without an active layout.
std::optional<WorkspaceTree> workspace_container_tree(const layout::LayoutEngine& engine, model::SpaceId space,
                                                      std::optional<std::size_t> index);

quarn_protocol::Rect protocol_rect(const model::CGRect& r);

// The screen less its outer gaps, clamped at 0; with any outer gap set,
// snapped to whole points edge by edge (halves away from zero).
quarn_protocol::Rect usable_rect(const model::CGRect& screen, const OuterGaps& gaps);

using LayoutFrames = std::map<model::WindowId, model::CGRect, model::WindowIdLess>;
// The frames of a layout-state tree: a window takes its computed frame, a
// container the bounding box of what its children took (nodes that take
// none keep theirs), a root container the usable rectangle, and, from the
// root down, a lone child container its parent's frame.
void frame_container_tree(quarn_protocol::ContainerTreeNode& root, const LayoutFrames& frames,
                          const quarn_protocol::Rect& usable);

}  // namespace quarn_wm::actor::reactor
