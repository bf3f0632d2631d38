#include "core/record_writer.hpp"

#include <cerrno>
#include <unistd.h>

namespace velmora::share {
namespace {

std::optional<std::string> fitting(const ShareRecord& record) {
  auto text = serde::to_json_text(record);
  if (!text || text->size() > RecordWriter::kMaxText) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::optional<std::string> RecordWriter::lineFor(const ShareRecord& record) {
  auto text = fitting(record);
  if (!text && record.id && record.ok) {
    // A reply is never lost: its failure is told with the lists left out.
    ShareRecord failure = record;
    failure.ok = false;
    failure.error = ShareError::recordTooLarge;
    if (failure.status) {
      failure.status->devices.clear();
      failure.status->displays.clear();
      failure.status->androidDisplays.clear();
    }
    text = fitting(failure);
  }
  if (!text) return std::nullopt;
  *text += '\n';
  return text;
}

void RecordWriter::write(const ShareRecord& record) {
  auto line = lineFor(record);
  if (!line) return;
  std::lock_guard guard(lock_);
  size_t done = 0;
  while (done < line->size()) {
    ssize_t n = ::write(fd_, line->data() + done, line->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a failed write is not retried; the next record is tried anew
    done += static_cast<size_t>(n);
  }
}

}  // namespace velmora::share
