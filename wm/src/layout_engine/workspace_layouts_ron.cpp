#include "layout_engine/workspace_layouts_ron.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "layout_engine/persistence/ron_forms.hpp"
#include "layout_engine/persistence/value_forms.hpp"

namespace quarn_wm::layout {
namespace {

namespace ron = velmora::ron;
using namespace persistence;

constexpr std::string_view kPairKey = "a tuple of size 2";
constexpr std::string_view kTripleKey = "a tuple of size 3";
constexpr std::string_view kMapExpected = "a map";
constexpr std::string_view kFingerprintList = "struct WindowFingerprint with 5 elements";
constexpr std::string_view kFingerprintExpected = "struct WindowFingerprint";
constexpr std::string_view kFiveInSequence = "5 elements in sequence";
constexpr std::string_view kU32Expected = "an unsigned 32-bit integer";
constexpr std::string_view kStringExpected = "a string";
constexpr std::string_view kNumberExpected = "a number";

constexpr std::array<std::string_view, 1> kWorkspaceLayoutsFields{"map"};
constexpr std::array<std::string_view, 3> kSpaceLayoutInfoFields{"configurations", "active_size", "last_saved"};
constexpr std::array<std::string_view, 2> kFloatingFields{"floating_windows", "last_floating_focus"};
constexpr std::array<std::string_view, 1> kPositionsFields{"positions"};
constexpr std::array<std::string_view, 5> kFingerprintFields{"window_server_id", "title", "width", "height",
                                                             "app_id"};

template <class F>
bool write_option(ron::Writer& w, bool present, F&& write_value) {
  if (!present) {
    w.none();
    return true;
  }
  if (!w.open_some() || !write_value()) return false;
  w.close();
  return true;
}

// A map key written as a tuple: "(" a "," b … ")".
template <class... F>
bool write_tuple(ron::Writer& w, F&&... elements) {
  if (!w.open_tuple()) return false;
  const bool ok = ((w.element(), elements()) && ...);
  if (!ok) return false;
  w.close();
  return true;
}

// A tuple of exactly as many elements as readers: fewer is the wrong-length
// error, one more fails at the closing parenthesis.
bool read_tuple(ron::Reader& r, std::string_view expected, std::initializer_list<std::function<bool()>> elements) {
  ron::Reader::Seq s;
  if (!r.open_tuple(s)) return false;
  std::size_t n = 0;
  for (const auto& read : elements) {
    bool more = false;
    if (!r.has_element(s, &more)) return false;
    if (!more) return r.fail(ron::wrong_length_text(expected, n));
    if (!read() || !r.after_element(s)) return false;
    ++n;
  }
  return r.close(s);
}

bool write_space_layout_info(ron::Writer& w, const SpaceLayoutInfo& info) {
  if (!w.open_record()) return false;
  w.field("configurations");
  if (!write_map(w, info.configurations, write_size, [](ron::Writer& w, LayoutId layout) {
        return write_key(w, layout);
      }))
    return false;
  w.field("active_size");
  if (!write_size(w, info.active_size)) return false;
  w.field("last_saved");
  if (!write_optional_key(w, info.last_saved)) return false;
  w.close();
  return !w.failed();
}

bool read_space_layout_info(ron::Reader& r, SpaceLayoutInfo& out) {
  SpaceLayoutInfo info;
  return read_record(r, "SpaceLayoutInfo", kSpaceLayoutInfoFields, 0b011,
                     [&](std::size_t field) {
                       switch (field) {
                         case 0:
                           info.configurations.clear();
                           return read_map(r, [&](ron::Reader& rr) {
                             Size size;
                             LayoutId layout;
                             if (!read_size(rr, size) || !rr.expect_colon() || !read_key(rr, layout)) return false;
                             info.configurations.insert_or_assign(size, layout);
                             return true;
                           });
                         case 1:
                           return read_size(r, info.active_size);
                         default:
                           return read_optional_key(r, info.last_saved);
                       }
                     }) &&
         (out = std::move(info), true);
}

// ---- fingerprints from values of any kind ----

struct Conversion {
  std::string problem;
  bool fail(std::string text) {
    problem = std::move(text);
    return false;
  }
};

// None, () and a bare name give nothing; Some(v) and any other v give v.
const ron::Value* present_value(const ron::Value& v) {
  if (v.kind() == ron::Value::Kind::Unit) return nullptr;
  if (const ron::Option* o = v.get<ron::Option>()) return o->some.get();
  return &v;
}

bool number_from(const ron::Value& v, double& out, Conversion& c) {
  if (const auto* i = v.get<std::int64_t>()) out = double(*i);
  else if (const auto* u = v.get<std::uint64_t>()) out = double(*u);
  else if (const auto* d = v.get<double>()) out = *d;
  else return c.fail(ron::type_error_text(kNumberExpected, ron::describe(v)));
  return true;
}

bool optional_text_from(const ron::Value& v, std::optional<std::string>& out, Conversion& c) {
  const ron::Value* p = present_value(v);
  if (!p) return out.reset(), true;
  const auto* s = p->get<std::string>();
  if (!s) return c.fail(ron::type_error_text(kStringExpected, ron::describe(*p)));
  out = *s;
  return true;
}

bool optional_u32_from(const ron::Value& v, std::optional<std::uint32_t>& out, Conversion& c) {
  const ron::Value* p = present_value(v);
  if (!p) return out.reset(), true;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (const auto* i = p->get<std::int64_t>(); i && *i >= 0 && std::uint64_t(*i) <= kMax) out = std::uint32_t(*i);
  else if (const auto* u = p->get<std::uint64_t>(); u && *u <= kMax) out = std::uint32_t(*u);
  else return c.fail(ron::type_error_text(kU32Expected, ron::describe(*p)));
  return true;
}

bool fingerprint_field(std::size_t field, const ron::Value& v, WindowFingerprint& fp, Conversion& c) {
  switch (field) {
    case 0: return optional_u32_from(v, fp.window_server_id, c);
    case 1: return optional_text_from(v, fp.title, c);
    case 2: return number_from(v, fp.width, c);
    case 3: return number_from(v, fp.height, c);
    default: return optional_text_from(v, fp.app_id, c);
  }
}

// The field a map key names: by its name, or by its position 0 to 4.
std::optional<std::size_t> fingerprint_field_of(const ron::Value& key) {
  if (const auto* s = key.get<std::string>()) {
    for (std::size_t i = 0; i < kFingerprintFields.size(); ++i)
      if (kFingerprintFields[i] == *s) return i;
  } else if (const auto* i = key.get<std::int64_t>()) {
    if (*i >= 0 && *i < 5) return std::size_t(*i);
  } else if (const auto* u = key.get<std::uint64_t>()) {
    if (*u < 5) return std::size_t(*u);
  }
  return std::nullopt;
}

bool fingerprint_from(const ron::Value& v, WindowFingerprint& out, Conversion& c) {
  WindowFingerprint fp;
  if (const ron::List* list = v.get<ron::List>()) {
    if (list->size() < 5) return c.fail(ron::wrong_length_text(kFingerprintList, list->size()));
    if (list->size() > 5) return c.fail(ron::wrong_length_text(kFiveInSequence, list->size()));
    for (std::size_t i = 0; i < 5; ++i)
      if (!fingerprint_field(i, (*list)[i], fp, c)) return false;
  } else if (const ron::Map* map = v.get<ron::Map>()) {
    unsigned seen = 0;
    for (const auto& [key, value] : *map) {
      const std::optional<std::size_t> field = fingerprint_field_of(key);
      if (!field) continue;
      if (seen & (1u << *field)) return c.fail(ron::duplicate_field_text(kFingerprintFields[*field], ""));
      seen |= 1u << *field;
      if (!fingerprint_field(*field, value, fp, c)) return false;
    }
    for (std::size_t required : {std::size_t(2), std::size_t(3)})
      if (!(seen & (1u << required))) return c.fail(ron::missing_field_text(kFingerprintFields[required], ""));
  } else {
    return c.fail(ron::type_error_text(kFingerprintExpected, ron::describe(v)));
  }
  out = std::move(fp);
  return true;
}

bool write_fingerprint(ron::Writer& w, const WindowFingerprint& fp) {
  if (!w.open_record()) return false;
  w.field("window_server_id");
  if (!write_option(w, fp.window_server_id.has_value(), [&] { return w.integer(*fp.window_server_id), true; }))
    return false;
  w.field("title");
  if (!write_option(w, fp.title.has_value(), [&] { return w.string(*fp.title), true; })) return false;
  w.field("width");
  w.float64(fp.width);
  w.field("height");
  w.float64(fp.height);
  w.field("app_id");
  if (!write_option(w, fp.app_id.has_value(), [&] { return w.string(*fp.app_id), true; })) return false;
  w.close();
  return !w.failed();
}

}  // namespace

bool write_workspace_layouts(ron::Writer& w, const WorkspaceLayouts& layouts) {
  if (!w.open_record()) return false;
  w.field("map");
  auto write_workspace_key = [](ron::Writer& w, const WorkspaceKey& key) {
    return write_tuple(w, [&] { return write_space_id(w, key.first); }, [&] { return write_key(w, key.second); });
  };
  if (!write_map(w, layouts.layouts, write_workspace_key, write_space_layout_info)) return false;
  w.close();
  return !w.failed();
}

bool read_workspace_layouts(ron::Reader& r, WorkspaceLayouts& out) {
  WorkspaceLayouts layouts;
  const bool ok = read_record(r, "WorkspaceLayouts", kWorkspaceLayoutsFields, 0b1, [&](std::size_t) {
    layouts.layouts.clear();
    return read_map(r, [&](ron::Reader& rr) {
      WorkspaceKey key;
      SpaceLayoutInfo info;
      if (!read_tuple(rr, kPairKey, {[&] { return read_space_id(rr, key.first); },
                                     [&] { return read_key(rr, key.second); }}) ||
          !rr.expect_colon() || !read_space_layout_info(rr, info))
        return false;
      layouts.layouts.insert_or_assign(key, std::move(info));
      return true;
    });
  });
  if (!ok) return false;
  out = std::move(layouts);
  return true;
}

bool write_floating_manager(ron::Writer& w, const model::FloatingManager& floating) {
  if (!w.open_record()) return false;
  w.field("floating_windows");
  if (!write_window_set(w, floating.floating_windows)) return false;
  w.field("last_floating_focus");
  if (!write_optional_window_id(w, floating.last_floating_focus)) return false;
  w.close();
  return !w.failed();
}

bool read_floating_manager(ron::Reader& r, model::FloatingManager& out) {
  model::FloatingManager floating;
  const bool ok = read_record(r, "FloatingManager", kFloatingFields, 0b01, [&](std::size_t field) {
    return field == 0 ? read_window_set(r, floating.floating_windows)
                      : read_optional_window_id(r, floating.last_floating_focus);
  });
  if (!ok) return false;
  out = std::move(floating);
  return true;
}

bool write_floating_positions(ron::Writer& w, const model::FloatingPositionStore& positions) {
  if (!w.open_record()) return false;
  w.field("positions");
  auto write_position_key = [](ron::Writer& w, const model::FloatingPositionKey& key) {
    return write_tuple(w, [&] { return write_space_id(w, key.space); }, [&] { return write_key(w, key.workspace); },
                       [&] { return write_window_id(w, key.window); });
  };
  if (!write_map(w, positions.positions, write_position_key, write_rect)) return false;
  w.close();
  return !w.failed();
}

bool read_floating_positions(ron::Reader& r, model::FloatingPositionStore& out) {
  model::FloatingPositionStore positions;
  const bool ok = read_record(r, "FloatingPositionStore", kPositionsFields, 0b1, [&](std::size_t) {
    positions.positions.clear();
    return read_map(r, [&](ron::Reader& rr) {
      model::FloatingPositionKey key;
      model::CGRect frame;
      if (!read_tuple(rr, kTripleKey, {[&] { return read_space_id(rr, key.space); },
                                       [&] { return read_key(rr, key.workspace); },
                                       [&] { return read_window_id(rr, key.window); }}) ||
          !rr.expect_colon() || !read_rect(rr, frame))
        return false;
      positions.positions.insert_or_assign(key, frame);
      return true;
    });
  });
  if (!ok) return false;
  out = std::move(positions);
  return true;
}

bool write_space_display_map(ron::Writer& w, const SpaceDisplayMap& map) {
  const bool ok = write_map(w, map, write_space_id, [](ron::Writer& w, const std::optional<std::string>& display) {
    return write_option(w, display.has_value(), [&] { return w.string(*display), true; });
  });
  return ok && !w.failed();
}

bool read_space_display_map(ron::Reader& r, SpaceDisplayMap& out) {
  SpaceDisplayMap map;
  const bool ok = read_map(r, [&](ron::Reader& rr) {
    SpaceId space;
    std::optional<std::string> display;
    bool present = false;
    std::string text;
    if (!read_space_id(rr, space) || !rr.expect_colon() ||
        !read_optional(rr, &present, [&](ron::Reader& r3) { return r3.read_string(text); }))
      return false;
    if (present) display = std::move(text);
    map.insert_or_assign(space, std::move(display));
    return true;
  });
  if (!ok) return false;
  out = std::move(map);
  return true;
}

bool write_display_last_space(ron::Writer& w, const DisplayLastSpace& map) {
  const bool ok = write_map(w, map, [](ron::Writer& w, const std::string& display) { return w.string(display), true; },
                            write_space_id);
  return ok && !w.failed();
}

bool read_display_last_space(ron::Reader& r, DisplayLastSpace& out) {
  DisplayLastSpace map;
  const bool ok = read_map(r, [&](ron::Reader& rr) {
    std::string display;
    SpaceId space;
    if (!rr.read_string(display) || !rr.expect_colon() || !read_space_id(rr, space)) return false;
    map.insert_or_assign(std::move(display), space);
    return true;
  });
  if (!ok) return false;
  out = std::move(map);
  return true;
}

bool write_persisted_windows(ron::Writer& w, const PersistedWindows& windows) {
  return write_map(w, windows, write_window_id, write_fingerprint) && !w.failed();
}

bool read_persisted_windows(ron::Reader& r, PersistedWindows& out) {
  // The whole value is looked at first: anything but a map is a type error.
  {
    ron::Reader probe = r;
    if (!probe.skip_ws()) return r = probe, false;
    const std::size_t start = probe.offset();
    ron::Value whole;
    if (!probe.read_value(whole)) return r = probe, false;
    if (whole.kind() != ron::Value::Kind::Map)
      return r.fail_span(ron::type_error_text(kMapExpected, ron::describe(whole)), start, probe.offset());
  }
  PersistedWindows windows;
  const bool ok = read_map(r, [&](ron::Reader& rr) {
    WindowId window;
    if (!read_window_id(rr, window) || !rr.expect_colon() || !rr.skip_ws()) return false;
    const std::size_t start = rr.offset();
    ron::Value value;
    if (!rr.read_value(value)) return false;
    WindowFingerprint fingerprint;
    Conversion c;
    if (!fingerprint_from(value, fingerprint, c)) return rr.fail_span(c.problem, start, rr.offset());
    windows.insert_or_assign(window, std::move(fingerprint));
    return true;
  });
  if (!ok) return false;
  out = std::move(windows);
  return true;
}

}  // namespace quarn_wm::layout
