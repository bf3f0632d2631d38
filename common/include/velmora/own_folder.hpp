#pragma once
// The folders a program owns (the support folder, its logs, a helper's
// state): made private to the user, and never written into through a
// symbolic link that leads out of them.
#include <filesystem>

#include "velmora/result.hpp"

namespace velmora::atomic_file {

// Makes `folder` and every missing folder above it, each new one private
// (mode 0700). Below `owner`, the folder its writer owns, a symbolic link to
// a folder must stay inside `owner`: one that leads outside is refused with
// an error naming it, and nothing is made or written through it. `owner`
// itself may be a link (the user's own choice of place); an empty owner
// checks no link.
Status make_private_folders(const std::filesystem::path& folder, const std::filesystem::path& owner = {});
inline constexpr const char* kLinkOutsideFormat = "{} is a symbolic link that leads outside {}";
// The owner of a folder written into: the support folder for what lies in
// it; else, for what lies in `own` (a program's own folder), the folder that
// holds `own`, so `own` itself may not lead elsewhere; else none.
std::filesystem::path owner_of(const std::filesystem::path& folder, const std::filesystem::path& own = {});
// Takes group and other access away from a folder of this user's own (one
// made before folders were made private); a missing folder is left missing.
Status make_private(const std::filesystem::path& folder);
// A program's own folder (the support folder, its logs, a helper's state)
// made ready for writing: made with what is missing above it, refused where
// it or a link in it leads elsewhere (owner_of with `folder` as its own),
// and private, also when it was made before with group or other access.
Status prepare_own_folder(const std::filesystem::path& folder);

}  // namespace velmora::atomic_file
