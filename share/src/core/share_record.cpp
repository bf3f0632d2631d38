#include "core/share_record.hpp"

namespace velmora::share {

ShareRecord ShareRecord::response(int64_t id, std::optional<ShareError> error, ShareStatus status,
                                  std::optional<std::string> message) {
  ShareRecord r;
  r.id = id;
  r.ok = !error.has_value();
  r.error = error;
  r.message = std::move(message);
  r.status = std::move(status);
  return r;
}

ShareRecord ShareRecord::rejection(ShareError error, ShareStatus status, std::optional<std::string> message) {
  ShareRecord r;
  r.id = 0;
  r.ok = false;
  r.error = error;
  r.message = std::move(message);
  r.status = std::move(status);
  return r;
}

ShareRecord ShareRecord::statusEvent(ShareStatus status) {
  ShareRecord r;
  r.status = std::move(status);
  r.event = "status";
  return r;
}

ShareRecord ShareRecord::ownershipEvent(uint64_t epoch, bool acquire) {
  ShareRecord r;
  r.event = "ownership";
  r.epoch = epoch;
  r.acquire = acquire;
  return r;
}

ShareRecord ShareRecord::diagnosticEvent(ShareStatus status, std::string kind) {
  ShareRecord r;
  r.status = std::move(status);
  r.event = "diagnostic";
  r.kind = std::move(kind);
  return r;
}

std::string ShareRecord::json() const { return serde::to_json_text(*this).value_or(std::string()); }

serde::Decoded<ShareStatus> decodeStatus(std::string_view json) { return serde::from_json_text<ShareStatus>(json); }

}  // namespace velmora::share
