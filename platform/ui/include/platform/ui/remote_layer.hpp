#pragma once
// Layer trees shown in window-server windows that this process made itself:
// a remote layer context of a connection holds a root layer, a surface of
// the window is bound to the context's id, and the renderer (and so the
// `snapshot` command) draws the window as its ordered surfaces show their
// contexts' layers, clipped to the window's shape. Also the backdrop layer
// and the filters an overlay puts behind its content (recorded, not drawn).
//
//   auto context = RemoteLayerContext::contextWithCGSConnection(cid);
//   context->setLayer(root);
//   desktop.wsBindSurface(cid, wid, surface, 4, 0, context->contextId());
//   auto image = renderWindowNumber(wid, 2);
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/layer.hpp"
#include "platform/ui/render.hpp"

namespace velmora::ui {

class RemoteLayerContext {
 public:
  // None when the desktop makes none for the connection
  // ("contextWithCGSConnection:options:" can be made to fail).
  static std::shared_ptr<RemoteLayerContext> contextWithCGSConnection(uint32_t connection);
  ~RemoteLayerContext();
  RemoteLayerContext(const RemoteLayerContext&) = delete;
  RemoteLayerContext& operator=(const RemoteLayerContext&) = delete;

  uint32_t contextId() const { return id_; }
  // Null detaches the layer.
  void setLayer(LayerRef layer);
  LayerRef layer() const;
  // The context shows nothing from now on.
  void invalidate();
  bool isValid() const;

  // The layer a live context of this id shows, or null.
  static LayerRef layerOfContext(uint32_t contextId);

 private:
  explicit RemoteLayerContext(uint32_t id) : id_(id) {}
  uint32_t id_;
};

// Whether the window is one of this process's window-server windows, drawn
// through its surfaces.
bool drawsRemoteWindow(uint32_t windowNumber);
// The window's surfaces showing their contexts' layers, clipped to its shape.
Result<RenderedImage> renderRemoteWindow(uint32_t windowNumber, double scale = 1);

// A filter of the compositor, by type ("gaussianBlur", ...), with named inputs.
class Filter {
 public:
  using Input = std::variant<bool, double>;
  // None when the type cannot be made ("filterWithType:" can be made to fail).
  static std::shared_ptr<Filter> filterWithType(const std::string& type);
  const std::string& type() const { return type_; }
  void setValue(const std::string& key, Input value) { inputs_[key] = value; }
  std::optional<Input> value(const std::string& key) const;

 private:
  explicit Filter(std::string type) : type_(std::move(type)) {}
  std::string type_;
  std::map<std::string, Input> inputs_;
};
using FilterRef = std::shared_ptr<Filter>;

// A layer that shows what lies behind its window through its filters.
class BackdropLayer final : public Layer {
 public:
  static std::shared_ptr<BackdropLayer> make();
  const std::vector<FilterRef>& filters() const { return filters_; }
  void setFilters(std::vector<FilterRef> filters) { filters_ = std::move(filters); }
  double scale() const { return scale_; }
  void setScale(double scale) { scale_ = scale; }
  double bleedAmount() const { return bleed_; }
  void setBleedAmount(double amount) { bleed_ = amount; }
  bool windowServerAware() const { return windowServerAware_; }
  void setWindowServerAware(bool on) { windowServerAware_ = on; }

 private:
  BackdropLayer() : Layer(LayerKind::plain) {}
  std::vector<FilterRef> filters_;
  double scale_ = 1, bleed_ = 0;
  bool windowServerAware_ = false;
};

}  // namespace velmora::ui
