#pragma once
// The system layer's records as fields of described records (velmora/serde.hpp),
// for the record file's event lines: AppInfo as
// `(bundle_id:Some("com.apple.Spotlight"),localized_name:None)` and
// WindowServerInfo as `(id:(7),pid:812,layer:0,frame:(origin:(x:0.0,y:0.0),
// size:(width:1.0,height:2.0)),min_frame:(width:0.0,height:0.0),max_frame:(...))`.
#include <concepts>
#include <string>

#include "platform/desktop_types.hpp"
#include "sys/app.hpp"
#include "sys/screen.hpp"
#include "sys/window_server.hpp"
#include "velmora/serde.hpp"

namespace quarn_wm::sys::app {

template <std::same_as<AppInfo> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("AppInfo", field("bundle_id", &T::bundle_id),
                   field("localized_name", &T::localized_name));
}

}  // namespace quarn_wm::sys::app

namespace quarn_wm::sys::window_server {

template <std::same_as<WindowServerId> T>
constexpr auto describe(velmora::serde::of<T>) {
  return velmora::serde::newtype<T>("WindowServerId", &T::value);
}

template <std::same_as<WindowServerInfo> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("WindowServerInfo", field("id", &T::id), field("pid", &T::pid), field("layer", &T::layer),
                   field("frame", &T::frame), field("min_frame", &T::min_frame),
                   field("max_frame", &T::max_frame));
}

}  // namespace quarn_wm::sys::window_server

namespace velmora::platform {

template <std::same_as<Point> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("CGPointDef", field("x", &T::x), field("y", &T::y));
}

template <std::same_as<Size> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("CGSizeDef", field("width", &T::width), field("height", &T::height));
}

}  // namespace velmora::platform

// A rectangle is kept flat but written as its origin and size.
template <>
struct velmora::serde::Codec<velmora::platform::Rect> {
  using Rect = velmora::platform::Rect;
  static std::string_view expecting() { return "struct CGRectDef"; }
  static bool write_ron(const Rect& r, ron::Writer& w) {
    if (!w.open_record()) return false;
    w.field("origin");
    if (!Codec<velmora::platform::Point>::write_ron(r.origin(), w)) return false;
    w.field("size");
    if (!Codec<velmora::platform::Size>::write_ron(r.size(), w)) return false;
    w.close();
    return !w.failed();
  }
  static bool encode(const Rect& r, json::Value& out, Encoder& e) {
    json::Value origin, size;
    if (!Codec<velmora::platform::Point>::encode(r.origin(), origin, e) ||
        !Codec<velmora::platform::Size>::encode(r.size(), size, e))
      return false;
    json::Object o;
    o.push_back("origin", std::move(origin));
    o.push_back("size", std::move(size));
    if (e.options().sorted_keys) o.sort_by_key();
    out = std::move(o);
    return true;
  }
  static void debug(const Rect& r, std::string& out) { out += quarn_wm::sys::screen::rect_debug_text(r); }
};
