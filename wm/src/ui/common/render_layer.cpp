#include "ui/common/render_layer.hpp"

#include "platform/ui/overlay_server.hpp"
#include "platform/ui/window_context.hpp"
#include "sys/skylight.hpp"

namespace quarn_wm::ui::common {

bool render_layer_to_cgs_window(uint32_t window_id, const velmora::ui::LayerRef& root, double width, double height,
                                const velmora::ui::overlay_server::BackingImage* drawn) {
  const uint32_t cid = sys::skylight::main_connection_id();
  auto context = velmora::ui::WindowContext::create(cid, window_id);
  if (!context) return false;
  context->clearRect({0, 0, width, height});
  context->save();
  // The layers draw with y down from the top edge, as the window server places them.
  context->translate(0, height);
  context->scale(1, -1);
  if (drawn && context->putPixels(*drawn))
    velmora::ui::Transaction::flush();  // committed as a drawing of the tree would
  else if (root)
    context->renderLayer(*root);
  context->restore();
  context->flush();
  return velmora::ui::overlay_server::flushWindowContent(cid, window_id) == 0;
}

}  // namespace quarn_wm::ui::common
