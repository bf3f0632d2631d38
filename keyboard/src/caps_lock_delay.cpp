#include "caps_lock_delay.hpp"

#include <set>

namespace velmora::keyboard {

CapsLockDelayOverride::CapsLockDelayOverride(Services services) : services_(std::move(services)) {}

bool CapsLockDelayOverride::activate() {
  active_ = true;
  return refresh();
}

void CapsLockDelayOverride::forgetAbsent(const std::vector<Service>& list) {
  std::set<uint64_t> present;
  for (const auto& s : list) present.insert(s.id);
  std::erase_if(originals_, [&](const auto& entry) { return !present.contains(entry.first); });
}

bool CapsLockDelayOverride::refresh() {
  if (!active_) return true;
  const auto list = services_();
  forgetAbsent(list);
  if (list.empty()) return true;
  bool ok = true;
  for (const auto& service : list) {
    if (originals_.contains(service.id)) {
      // Already set by us: only check it still holds, never write twice.
      const auto now = service.read();
      ok = ok && now && *now == 0;
      continue;
    }
    const auto before = service.read();
    if (before && *before == 0) continue;
    if (!service.write(0)) {
      ok = false;
      continue;
    }
    originals_[service.id] = before.value_or(kUnreadable);
    const auto after = service.read();
    ok = ok && after && *after == 0;
  }
  return ok;
}

bool CapsLockDelayOverride::restore() {
  active_ = false;
  if (originals_.empty()) return true;
  const auto list = services_();
  forgetAbsent(list);
  if (list.empty()) return true;
  bool ok = true;
  for (const auto& service : list) {
    const auto remembered = originals_.find(service.id);
    if (remembered == originals_.end()) continue;
    const auto now = service.read();
    if (!now || *now != 0) {
      // Changed by something else since: that value stands.
      originals_.erase(remembered);
      continue;
    }
    const int64_t value = remembered->second;
    if (service.write(value)) {
      const auto back = service.read();
      if (back && *back == value) {
        originals_.erase(remembered);
        continue;
      }
    }
    ok = false;  // kept for a later restore
  }
  return ok;
}

}  // namespace velmora::keyboard
