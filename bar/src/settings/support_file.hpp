#pragma once
// What the bar's two settings readers share: the support folder, a read of
// one small file in it that tells a missing file from an unreadable one, and
// a watch of the folder's entries and of the file's writes that reports
// every event at once.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {
class FileWatcher;
}

namespace velmora::bar {

// VELMORA_SUPPORT_DIR when set (whatever its value), else the user's
// support folder; empty (the working folder) when there is no home.
std::filesystem::path supportRoot();

// none: the file exists but cannot be read; an empty inner value: no file
// (nor one at the end of a link). A link is read through.
std::optional<std::optional<std::string>> readSupportFile(const std::filesystem::path& file);

// Watches the entries made, removed or renamed in `root`, and the writes to
// `fileName` in it (a file rewritten in place as well as one replaced),
// calling `onEvent` on this thread's run loop once per event, with no quiet
// period. Null when the folder cannot be watched.
std::unique_ptr<FileWatcher> watchSupportFolder(const std::filesystem::path& root, const std::string& fileName,
                                                std::function<void()> onEvent);

}  // namespace velmora::bar
