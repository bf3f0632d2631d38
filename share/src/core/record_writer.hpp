#pragma once
// Writes each record as one line on standard output. Lines from different
// threads never interleave. A line is at most 16,384 bytes with its line
// feed, the most velmora_ui's reader takes: a reply that would be longer
// goes out as a "record_too_large" failure with its lists emptied, so the
// command is still answered; an event that long is dropped.
#include <mutex>
#include <optional>
#include <string>

#include "core/share_record.hpp"

namespace velmora::share {

class RecordWriter {
 public:
  // The longest record text written; the line feed makes the line's limit.
  static constexpr size_t kMaxText = kRecordLimit - 1;

  explicit RecordWriter(int fd = 1) : fd_(fd) {}

  void write(const ShareRecord& record);

  // The line written for a record (line feed included), or none when it is dropped.
  static std::optional<std::string> lineFor(const ShareRecord& record);

 private:
  std::mutex lock_;
  int fd_;
};

}  // namespace velmora::share
