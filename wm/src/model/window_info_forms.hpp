#pragma once
// A window's accessibility description in the record file's form
// `(is_standard:true,...,title:"Inbox",frame:(origin:(...),size:(...)),
// sys_id:Some((7)),bundle_id:None,path:None,ax_role:None,ax_subrole:None)`
// and the logs' `WindowInfo { ... }`. The record file's form leaves out the
// size limits; the logs' text shows them after the frame.
#include <concepts>
#include <filesystem>
#include <optional>
#include <string>

#include "model/window_info.hpp"
#include "sys/record_forms.hpp"
#include "velmora/serde.hpp"
#include "velmora/utf8.hpp"

namespace quarn_wm::model {

// The fields in their written order. A `path` that is not UTF-8 cannot be
// written: the event that holds it leaves no line.
struct WindowInfoRecord {
  bool is_standard = false;
  bool is_root = false;
  bool is_minimized = false;
  bool is_resizable = false;
  std::string title;
  CGRect frame;
  std::optional<WindowServerId> sys_id;
  std::optional<std::string> bundle_id;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> ax_role;
  std::optional<std::string> ax_subrole;

  static std::optional<std::filesystem::path> path_of(const std::optional<std::string>& p) {
    if (!p) return std::nullopt;
    return std::filesystem::path(*p);
  }
  static WindowInfoRecord of(const WindowInfo& i) {
    return {i.is_standard, i.is_root,   i.is_minimized, i.is_resizable, i.title,   i.frame,
            i.sys_id,      i.bundle_id, path_of(i.path), i.ax_role,     i.ax_subrole};
  }
};

template <std::same_as<WindowInfoRecord> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("WindowInfo", field("is_standard", &T::is_standard), field("is_root", &T::is_root),
                   field("is_minimized", &T::is_minimized), field("is_resizable", &T::is_resizable),
                   field("title", &T::title), field("frame", &T::frame), field("sys_id", &T::sys_id),
                   field("bundle_id", &T::bundle_id), field("path", &T::path), field("ax_role", &T::ax_role),
                   field("ax_subrole", &T::ax_subrole));
}

// A size limit in the logs' text: `CGSize { width: 10.0, height: 20.0 }`.
struct SizeLimitText {
  double width = 0;
  double height = 0;
};

template <std::same_as<SizeLimitText> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("CGSize", field("width", &T::width), field("height", &T::height));
}

// The logs' text: the record file's fields with the size limits after the frame.
struct WindowInfoText {
  bool is_standard = false;
  bool is_root = false;
  bool is_minimized = false;
  bool is_resizable = false;
  std::string title;
  CGRect frame;
  std::optional<SizeLimitText> min_size;
  std::optional<SizeLimitText> max_size;
  std::optional<WindowServerId> sys_id;
  std::optional<std::string> bundle_id;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> ax_role;
  std::optional<std::string> ax_subrole;

  static std::optional<SizeLimitText> limit_of(const std::optional<velmora::platform::Size>& s) {
    if (!s) return std::nullopt;
    return SizeLimitText{s->width, s->height};
  }
  static WindowInfoText of(const WindowInfo& i) {
    return {i.is_standard,        i.is_root,   i.is_minimized, i.is_resizable, i.title,
            i.frame,              limit_of(i.min_size), limit_of(i.max_size), i.sys_id, i.bundle_id,
            WindowInfoRecord::path_of(i.path), i.ax_role, i.ax_subrole};
  }
};

template <std::same_as<WindowInfoText> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("WindowInfo", field("is_standard", &T::is_standard), field("is_root", &T::is_root),
                   field("is_minimized", &T::is_minimized), field("is_resizable", &T::is_resizable),
                   field("title", &T::title), field("frame", &T::frame), field("min_size", &T::min_size),
                   field("max_size", &T::max_size), field("sys_id", &T::sys_id), field("bundle_id", &T::bundle_id),
                   field("path", &T::path), field("ax_role", &T::ax_role), field("ax_subrole", &T::ax_subrole));
}

}  // namespace quarn_wm::model

template <>
struct velmora::serde::Codec<quarn_wm::model::WindowInfo> {
  using Record = quarn_wm::model::WindowInfoRecord;
  static std::string_view expecting() { return "struct WindowInfo"; }
  static bool write_ron(const quarn_wm::model::WindowInfo& i, ron::Writer& w) {
    // The path is the system's bytes; the record holds text only.
    if (i.path && !velmora::utf8::valid(*i.path)) return w.fail(kInvalidPathText);
    return Codec<Record>::write_ron(Record::of(i), w);
  }
  static void debug(const quarn_wm::model::WindowInfo& i, std::string& out) {
    using Text = quarn_wm::model::WindowInfoText;
    Codec<Text>::debug(Text::of(i), out);
  }
};
