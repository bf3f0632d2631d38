#pragma once
// A user-defaults domain on disk: one XML property list whose top-level
// dictionary holds the domain's keys (booleans, integers, reals, strings).
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/desktop_settings.hpp"
#include "velmora/result.hpp"

namespace velmora::platform::defaults_file {

using Domain = DefaultsDomain;

// The domain held in `file`: none when there is no such file, an error when
// it cannot be read or is not a property list with a dictionary at its top.
// Members of other kinds (dates, data, arrays, dictionaries) are skipped.
Result<std::optional<Domain>> read(const std::filesystem::path& file);
// Replaces `file` atomically with the domain as an XML property list.
Status write(const std::filesystem::path& file, const Domain& domain);

}  // namespace velmora::platform::defaults_file
