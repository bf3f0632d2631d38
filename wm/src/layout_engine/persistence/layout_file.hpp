#pragma once
// The layout file layout.ron on disk: the root record as one compact RON
// value, written through a temporary file beside it and renamed over it, and
// read back with the check of its version, the rewrite of the older form and
// the checks of what it holds (a layout file is outside input: hand-edited,
// truncated or chosen by the user).
//
//   auto text = read_persisted_layout(file_text);   // parsed, old form rewritten, version checked
//   auto engine = read_layout_file(path);           // + the checks and the rebuilt state
//   write_layout_text(path, engine.serialize_to_string());
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "layout_engine/engine_state.hpp"
#include "layout_engine/persistence/persisted_layout.hpp"
#include "velmora/result.hpp"

namespace quarn_wm::layout::persistence {

inline constexpr const char* kLayoutFileName = "layout.ron";
inline constexpr const char* kSchemaTooNewText = "layout schema version {} is newer than supported version {}";
inline constexpr const char* kMigrationFailedText =
    "could not parse layout file ({}); compatibility migration also failed ({})";
inline constexpr const char* kWriteWholeBufferText = "failed to write whole buffer";
inline constexpr const char* kTopologyPrefix = "invalid workspace topology: {}";
inline constexpr const char* kLayoutsPrefix = "invalid workspace layouts: {}";
inline constexpr const char* kFloatingPrefix = "invalid floating positions: {}";
inline constexpr const char* kTreesPrefix = "invalid layout state: {}";

// The temporary file a save writes first: beside the target, its extension
// E replaced by "E.PID.N.tmp" ("PID.N.tmp" without one): layout.ron.812.0.tmp.
std::filesystem::path temporary_layout_path(const std::filesystem::path& target, long pid, std::uint64_t attempt);
// The process id in `name` when it is such a temporary of `target`; none
// for any other name.
std::optional<long> temporary_layout_pid(std::string_view name, const std::filesystem::path& target);
// The attempt number the next save of this process starts with.
std::uint64_t next_save_attempt();

// Replaces the target with the text exactly (nothing added): the missing
// folders are made, a new temporary file (mode 0600, never an existing one)
// gets the text and is synced to disk, renamed over the target, and the
// folder is synced. On failure the temporary file is removed again.
velmora::Status write_layout_text(const std::filesystem::path& target, std::string_view text);

// Older files tagged a layout system with a `kind` field: `(kind:"bsp",…)`
// becomes `bsp((…))`. Nothing when the text holds no such record, or one is
// never closed.
std::optional<std::string> migrate_legacy_layout_text(std::string_view text);

// Parses a whole file text as the root record, retrying once on the
// rewritten older form, and refuses versions newer than this one writes.
velmora::Result<PersistedLayout> read_persisted_layout(std::string_view text);

// The engine a file holds, detached (no settings, sender or rules until
// finish_loading), with the file's schema version. Every check runs before
// the state is used, so a broken file is refused with its reason.
velmora::Result<std::pair<LayoutEngine, std::uint32_t>> read_layout_file(const std::filesystem::path& path);
// The same from text already read.
velmora::Result<std::pair<LayoutEngine, std::uint32_t>> read_layout_text(std::string_view text);

}  // namespace quarn_wm::layout::persistence
