#include <array>
#include <string_view>
#include <vector>

#include "layout_engine/persistence/persisted_layout.hpp"
#include "layout_engine/workspace_layouts_ron.hpp"
#include "model/workspace_store_ron.hpp"

namespace quarn_wm::layout::persistence {
namespace {

namespace ron = velmora::ron;

constexpr std::string_view kUnsignedExpected = "an unsigned 64-bit integer";

enum Key : std::size_t {
  kSchemaVersionKey,
  kWorkspaceLayoutsKey,
  kFloatingKey,
  kFloatingPositionsKey,
  kWorkspaceManagerKey,
  kSpaceDisplayMapKey,
  kDisplayLastSpaceKey,
  kPersistedWindowsKey,
  kSavedActiveSpaceKey,
};
constexpr std::array<std::string_view, 9> kKeys{"schema_version",      "workspace_layouts",
                                                "floating",            "floating_positions",
                                                "virtual_workspace_manager", "space_display_map",
                                                "display_last_space",  "persisted_windows",
                                                "saved_active_space"};
// Read as soon as they are met; the last two are held back and converted.
constexpr std::size_t kTypedKeys = 7;

// An entry read without knowing its type, with a reader standing at its value.
struct HeldBack {
  std::string key;
  ron::Reader at_value;
  std::size_t key_start, value_start, value_end;
  ron::Value value;
};

bool saved_space_from(ron::Reader& r, const HeldBack& entry, std::optional<std::uint64_t>& out) {
  const ron::Value* v = &entry.value;
  if (v->kind() == ron::Value::Kind::Unit) return out.reset(), true;
  if (const ron::Option* o = v->get<ron::Option>()) {
    if (!o->some) return out.reset(), true;
    v = o->some.get();
  }
  if (const auto* u = v->get<std::uint64_t>()) {
    out = *u;
  } else if (const auto* i = v->get<std::int64_t>(); i && *i >= 0) {
    out = std::uint64_t(*i);
  } else {
    return r.fail_span(ron::type_error_text(kUnsignedExpected, ron::describe(*v)), entry.value_start,
                       entry.value_end);
  }
  return true;
}

}  // namespace

PersistedLayoutView persisted_view(const LayoutEngine& engine) {
  std::optional<std::uint64_t> active;
  if (engine.restore_state.saved_active_space) active = engine.restore_state.saved_active_space->value;
  return PersistedLayoutView{kSchemaVersion,
                             engine.workspace_layouts,
                             engine.floating,
                             engine.floating_positions,
                             engine.virtual_workspace_manager,
                             engine.space_display_map,
                             engine.display_last_space,
                             engine.restore_state.persisted_windows,
                             active};
}

PersistedLayoutView persisted_view(const PersistedLayout& layout) {
  return PersistedLayoutView{kSchemaVersion,
                             layout.workspace_layouts,
                             layout.floating,
                             layout.floating_positions,
                             layout.virtual_workspace_manager,
                             layout.space_display_map,
                             layout.display_last_space,
                             layout.persisted_windows,
                             layout.saved_active_space};
}

velmora::Result<std::string> write_persisted_layout(const PersistedLayoutView& layout) {
  ron::Writer w;
  bool ok = w.open_map();
  auto key = [&](Key k) {
    w.element();
    w.string(kKeys[k]);
    w.map_value();
  };
  if (ok) {
    key(kSchemaVersionKey);
    w.integer(layout.schema_version);
    key(kWorkspaceLayoutsKey);
    ok = write_workspace_layouts(w, layout.workspace_layouts);
  }
  if (ok) key(kFloatingKey), ok = write_floating_manager(w, layout.floating);
  if (ok) key(kFloatingPositionsKey), ok = write_floating_positions(w, layout.floating_positions);
  if (ok) key(kWorkspaceManagerKey), ok = model::write_workspace_store(w, layout.virtual_workspace_manager);
  if (ok) key(kSpaceDisplayMapKey), ok = write_space_display_map(w, layout.space_display_map);
  if (ok) key(kDisplayLastSpaceKey), ok = write_display_last_space(w, layout.display_last_space);
  if (ok) key(kPersistedWindowsKey), ok = write_persisted_windows(w, layout.persisted_windows);
  if (ok) {
    key(kSavedActiveSpaceKey);
    if (!layout.saved_active_space) {
      w.none();
    } else if ((ok = w.open_some())) {
      w.integer(*layout.saved_active_space);
      w.close();
    }
  }
  if (ok) w.close();
  if (!ok || w.failed()) return velmora::fail(w.failed() ? w.error() : std::string(kSerializationBroken));
  return w.take();
}

std::expected<PersistedLayout, ron::Error> parse_persisted_layout(std::string_view text) {
  ron::Reader r(text);
  PersistedLayout out;
  std::vector<HeldBack> held;
  bool seen[kTypedKeys] = {};
  auto failed = [&]() { return std::unexpected(r.error()); };

  ron::Reader::Seq s;
  if (!r.read_prelude() || !r.open_map(s)) return failed();
  bool more = false;
  while (r.has_element(s, &more) && more) {
    if (!r.skip_ws()) return failed();
    const std::size_t key_start = r.offset();
    std::string key;
    if (!r.read_string(key) || !r.expect_colon() || !r.skip_ws()) return failed();
    std::size_t k = kTypedKeys;
    for (std::size_t i = 0; i < kTypedKeys; ++i)
      if (kKeys[i] == key) k = i;
    if (k == kTypedKeys) {
      HeldBack entry{key, r, key_start, r.offset(), 0, {}};
      if (!r.read_value(entry.value)) return failed();
      entry.value_end = r.offset();
      held.push_back(std::move(entry));
    } else {
      if (seen[k]) {
        r.fail_from(ron::duplicate_field_text(key, ""), key_start);
        return failed();
      }
      seen[k] = true;
      bool ok = false;
      switch (k) {
        case kSchemaVersionKey: ok = r.read_integer(out.schema_version); break;
        case kWorkspaceLayoutsKey: ok = read_workspace_layouts(r, out.workspace_layouts); break;
        case kFloatingKey: ok = read_floating_manager(r, out.floating); break;
        case kFloatingPositionsKey: ok = read_floating_positions(r, out.floating_positions); break;
        case kWorkspaceManagerKey: ok = model::read_workspace_store(r, out.virtual_workspace_manager); break;
        case kSpaceDisplayMapKey: ok = read_space_display_map(r, out.space_display_map); break;
        default: ok = read_display_last_space(r, out.display_last_space); break;
      }
      if (!ok) return failed();
    }
    if (!r.after_element(s)) return failed();
  }
  if (r.failed()) return failed();

  for (std::size_t k : {kWorkspaceLayoutsKey, kFloatingKey, kFloatingPositionsKey, kWorkspaceManagerKey})
    if (!seen[k]) {
      r.fail(ron::missing_field_text(kKeys[k], ""));
      return failed();
    }

  bool have_windows = false, have_space = false;
  for (HeldBack& entry : held) {
    const bool windows = entry.key == kKeys[kPersistedWindowsKey];
    if (!windows && entry.key != kKeys[kSavedActiveSpaceKey]) continue;
    bool& have = windows ? have_windows : have_space;
    if (have) {
      r.fail_from(ron::duplicate_field_text(entry.key, ""), entry.key_start);
      return failed();
    }
    have = true;
    if (windows) {
      if (!read_persisted_windows(entry.at_value, out.persisted_windows))
        return std::unexpected(entry.at_value.error());
    } else if (!saved_space_from(r, entry, out.saved_active_space)) {
      return failed();
    }
  }
  if (!r.finish()) return failed();
  return out;
}

}  // namespace quarn_wm::layout::persistence
