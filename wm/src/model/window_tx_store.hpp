#pragma once
// The number and frame of the latest frame request per window-server window,
// shared between the reactor (the only writer) and the application and
// window-notification threads, which tell the window manager's own frame
// changes from the user's by it. Copies of the handle share one map; reads
// take a shared lock on one shard only, so they never wait on the whole map.
//
//   WindowTxStore tx;                                  // hand copies to every thread
//   tx.with_entry(wsid, [](std::optional<TxRecord>& r) { r = TxRecord{1, std::nullopt}; });
//   if (auto r = tx.get(wsid); r && r->target) ...
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "model/ids.hpp"

namespace quarn_wm::model {

using TransactionId = std::uint32_t;

struct TxRecord {
  TransactionId txid = 0;
  std::optional<CGRect> target;
  bool operator==(const TxRecord&) const = default;
};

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
    std::unique_lock lock(shard.mutex);
    std::optional<TxRecord> slot;
    const auto it = shard.records.find(id.value);
    if (it != shard.records.end()) slot = it->second;
    edit(slot);
    if (slot && it != shard.records.end())
      it->second = *slot;
    else if (slot)
      shard.records.emplace(id.value, *slot);
    else if (it != shard.records.end())
      shard.records.erase(it);
  }

 private:
  static constexpr std::size_t kShards = 16;
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<std::uint32_t, TxRecord> records;
  };
  struct Map {
    std::uint64_t seed = 0;
    std::array<Shard, kShards> shards;
  };
  Shard& shard_for(WindowServerId id) const;
  std::shared_ptr<Map> map_;
};

}  // namespace quarn_wm::model
