#pragma once
// The `--record` file: the configuration and the layout state the reactor
// started from, then one compact RON line per recordable event, each written
// straight to the file before the event takes effect.
//
//   auto record = replay::Record::create(path);     // none without a path
//   if (!record) fail(record.error());              // "Permission denied (os error 13)"
//   replay::record_line(event)                      // "WindowDestroyed((pid:501,idx:3))"
//   (*record)->write_line(*line);                   // one write(2), no buffer
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "actor/reactor/event.hpp"
#include "velmora/result.hpp"

namespace quarn_wm::actor::reactor::replay {

class Record {
 public:
  // No path: no record. The file is created or truncated, readable by its
  // owner only (it holds window titles and commands); an existing file loses
  // the other users' access too. The error is the system's text.
  static velmora::Result<std::optional<Record>> create(const std::optional<std::filesystem::path>& path);

  Record(Record&& o) noexcept;
  Record& operator=(Record&& o) noexcept;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record();

  // Lines 1 and 2 in one write: "<config>\n<layout>\n". The error names
  // the file: "Could not write record file at <path>: <system's text>".
  velmora::Status write_header(std::string_view config_line, std::string_view layout_line);
  // The text and one line feed in one write; the error is the system's text.
  velmora::Status write_line(std::string_view line);

 private:
  Record(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  velmora::Status write_all(std::string_view bytes);
  int fd_ = -1;
  std::filesystem::path path_;
};

// The compact RON line of a recordable event (without its line feed), or the
// error: "the enum variant Event::<name> cannot be serialized" for the other
// variants, "path contains invalid UTF-8 characters" for a window whose path
// is not UTF-8.
velmora::Result<std::string> record_line(const Event& event);

// Whether the variant has a line at all.
bool is_recordable(const Event& event);

}  // namespace quarn_wm::actor::reactor::replay
