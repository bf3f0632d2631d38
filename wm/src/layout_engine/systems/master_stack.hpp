#pragma once
// The master and stack layout system. Not built yet: it offers no operation, so the
// dispatch of LayoutSystemKind refuses every call with an error value.
// Building it means giving this type the operations listed in
// layout_system_kind.hpp, with the same arguments.

namespace quarn_wm::layout {

struct MasterStackLayoutSystem {};

}  // namespace quarn_wm::layout
