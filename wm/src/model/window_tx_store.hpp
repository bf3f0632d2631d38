#pragma once
// The number and frame of the latest frame request per window-server window,
// shared between the reactor (the only writer) and the application and
// window-notification threads, which tell the window manager's own frame
// changes from the user's by it. Copies of the handle share one map; every
// access locks one shard only, so nothing waits on the whole map. The
// sections under a shard's lock are a look-up and a copy, so a plain mutex
// serves readers and the writer alike: a reader-writer lock cost the
// reactor's layout pass more than readers sharing a shard could gain.
//
//   WindowTxStore tx;                                  // hand copies to every thread
//   tx.with_entry(wsid, [](std::optional<TxRecord>& r) { r = TxRecord{1, std::nullopt}; });
//   if (auto r = tx.get(wsid); r && r->target) ...
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <unordered_map>

#include "model/ids.hpp"

namespace quarn_wm::model {

using TransactionId = std::uint32_t;

struct TxRecord {
  TransactionId txid = 0;
  std::optional<CGRect> target;
  bool operator==(const TxRecord&) const = default;
};

// The slot takes the number and target field by field: a whole record built
// and copied in goes through the stack in pieces too small to be read back
// at once, which stalls the pass once per window.
inline void write_record(std::optional<TxRecord>& slot, TransactionId txid, const std::optional<CGRect>& target) {
  if (!slot) slot.emplace();
  slot->txid = txid;
  slot->target = target;
}

class WindowTxStore {
 public:
  WindowTxStore();

  std::optional<TxRecord> get(WindowServerId id) const;
  // Empties the record's target, keeping its number; creates nothing.
  void clear_target(WindowServerId id);
  // Exclusive access to one key: `edit` sees the record (empty when there is
  // none) and may create, change or erase it. Nothing else of the map is held.
  template <class Edit>
  void with_entry(WindowServerId id, Edit&& edit) {
    Shard& shard = shard_for(id);
    std::lock_guard lock(shard.mutex);
    // The record is edited where it lies; a slot left empty is no record.
    const auto it = shard.records.try_emplace(id.value).first;
    edit(it->second);
    if (!it->second) shard.records.erase(it);
  }

 private:
  static constexpr std::size_t kShards = 16;
  struct Shard {
    mutable std::mutex mutex;
    // Never holds an empty slot once the lock is let go.
    std::unordered_map<std::uint32_t, std::optional<TxRecord>> records;
  };
  struct Map {
    std::uint64_t seed = 0;
    std::array<Shard, kShards> shards;
  };
  Shard& shard_for(WindowServerId id) const;
  std::shared_ptr<Map> map_;
};

}  // namespace quarn_wm::model
