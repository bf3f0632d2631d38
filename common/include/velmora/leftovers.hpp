#pragma once
// What runs of a program that were killed outright left behind: the
// temporaries and staging folders that no end of theirs could remove. A
// program takes over its own at start, and only what it can be sure of:
// the kinds of names it makes itself, plain files and folders (never a link),
// this user's, unchanged since this process started and held open by no
// running process. So a live writer's temporary stays whole, whoever it is.
//
//   velmora::leftovers::remove_left(folder, [](std::string_view name) {
//     return velmora::leftovers::is_staged_for(name, "settings.json") ? Kind::file : Kind::none;
//   });
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::leftovers {

enum class Kind { none, file, folder };

// The time now by the clock that stamps file times: a file changed after
// this reading never carries an earlier time (the precise clock may be a
// tick ahead of it).
std::chrono::system_clock::time_point file_clock_now();
// About when this process started, by that clock.
std::chrono::system_clock::time_point process_started();

// Removes each entry of `folder` that `kind_of` names as one of this
// program's (a file or a folder, by its name) and that is left over, as
// above, with `started` as this process's start. The number removed.
size_t remove_left(const std::filesystem::path& folder, const std::function<Kind(std::string_view name)>& kind_of,
                   std::chrono::system_clock::time_point started = process_started());

// The package folders of a library folder: its entries that are folders
// themselves (never a link to one), less those named with a leading dot,
// which are staging. None when `library` cannot be read.
std::vector<std::filesystem::path> package_folders(const std::filesystem::path& library);
// remove_left in each package folder of `library`; the number removed.
size_t remove_left_in_packages(const std::filesystem::path& library,
                               const std::function<Kind(std::string_view name)>& kind_of,
                               std::chrono::system_clock::time_point started = process_started());

// Whether `text` is a UUID as uuid_v4() writes it (8-4-4-4-12 lower-case
// hexadecimal digits).
bool is_uuid_text(std::string_view text);
// Whether `name` is `prefix`, a UUID, then `suffix`.
bool is_named_with_uuid(std::string_view name, std::string_view prefix, std::string_view suffix = {});
// The process id in a name made of `prefix`, the id in decimal and
// `suffix`; none for any other name.
std::optional<pid_t> pid_named(std::string_view name, std::string_view prefix, std::string_view suffix);
// Whether `name` is a temporary that atomic_file stages beside a file named
// `target`: "." + target + "." + a UUID.
bool is_staged_for(std::string_view name, std::string_view target);
// Removes, as remove_left does, the temporaries atomic_file staged beside
// `file` (in the current folder for a bare name); the number removed.
size_t remove_staged_beside(const std::filesystem::path& file,
                            std::chrono::system_clock::time_point started = process_started());

}  // namespace velmora::leftovers
