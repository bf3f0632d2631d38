#pragma once
// The file stack: the bar's short shelf of dropped files, newest first. It
// remembers paths only (a dropped file stays where it is). The machine
// holds the list logic (de-duplication, a cap of ten, eviction of the
// oldest, pruning of vanished files); the store keeps the list in a small
// JSON manifest between runs of the bar.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora::bar {

namespace FileStackSpec {
inline constexpr size_t stackCap = 10;
inline constexpr const char* dirName = "velmora-stack";
inline constexpr const char* manifestName = "manifest.json";
inline constexpr const char* hitzoneDescription = "(notch,right_island)";
}  // namespace FileStackSpec

struct FileStackEntry {
  std::string path;
  int64_t addedAtMs = 0;
  bool operator==(const FileStackEntry&) const = default;
};

using FileExistsTest = std::function<bool(const std::string&)>;
// Whether something exists at the path, links followed (a dangling link does not).
bool fileExistsAtPath(const std::string& path);

struct FileStackMachine {
  static constexpr size_t cap = FileStackSpec::stackCap;

  struct InsertOutcome {
    int inserted = 0;
    int deduped = 0;
    std::vector<std::string> evicted;  // oldest first
    bool operator==(const InsertOutcome&) const = default;
  };

  std::vector<FileStackEntry> entries;

  // Each path in turn goes to the front with nowMs (an existing entry with
  // the same text moves there); then the list is cut to the cap.
  InsertOutcome insert(const std::vector<std::string>& paths, int64_t nowMs,
                       const FileExistsTest& fileExists = fileExistsAtPath);
  // Removes the first entry with that path.
  bool remove(const std::string& path);
  void restore(std::vector<FileStackEntry> list) { entries = std::move(list); }
  // Removes the entries whose file is gone; answers their paths in list order.
  std::vector<std::string> prune(const FileExistsTest& fileExists = fileExistsAtPath);
  std::vector<std::string> missingPaths(const FileExistsTest& fileExists = fileExistsAtPath) const;
};

// Where the stack is kept. The folder and the manifest are used only when
// they are real (not symbolic links) and belong to this user; otherwise the
// stack loads empty and saves fail.
class FileStackStore {
 public:
  explicit FileStackStore(std::filesystem::path dirURL, std::filesystem::path privateParent = {})
      : dirURL_(std::move(dirURL)), privateParent_(std::move(privateParent)) {}

  // The bar's store: "velmora-stack" in $TMPDIR, else in $XDG_RUNTIME_DIR,
  // else in /tmp/velmora-<uid> (a folder of this user's, mode 0700).
  static FileStackStore sessionDefault();

  const std::filesystem::path& dirURL() const { return dirURL_; }
  std::filesystem::path manifestURL() const { return dirURL_ / FileStackSpec::manifestName; }

  // The entries of the manifest in file order; empty when it is missing,
  // unreadable or not an array of objects (never fails). Objects lacking a
  // string "path" or an integral "addedAtMs" are skipped.
  std::vector<FileStackEntry> load();
  // Writes the manifest atomically (compact, keys sorted, "/" as "\/"),
  // creating the folder. A manifest that the last load could not read is
  // kept as "manifest.json.damaged" first; if that fails nothing is written.
  bool save(const std::vector<FileStackEntry>& entries);

  // The manifest text for a list.
  static std::string encode(const std::vector<FileStackEntry>& entries);

 private:
  bool folderUsable(bool create) const;
  std::filesystem::path dirURL_;
  std::filesystem::path privateParent_;  // made 0700 when missing, must be ours
  bool damaged_ = false;
};

}  // namespace velmora::bar
