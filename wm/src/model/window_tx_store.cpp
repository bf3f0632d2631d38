#include "model/window_tx_store.hpp"

#include <random>

namespace quarn_wm::model {
namespace {

// A key seeded per process spreads ids over the shards in a way no other
// process can predict or line up against.
std::uint64_t process_seed() {
  static const std::uint64_t seed = [] {
    std::random_device rd;
    return (std::uint64_t(rd()) << 32) ^ rd();
  }();
  return seed;
}

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace

WindowTxStore::WindowTxStore() : map_(std::make_shared<Map>()) { map_->seed = process_seed(); }

WindowTxStore::Shard& WindowTxStore::shard_for(WindowServerId id) const {
  return map_->shards[mix(map_->seed ^ id.value) % kShards];
}

std::optional<TxRecord> WindowTxStore::get(WindowServerId id) const {
  const Shard& shard = shard_for(id);
  std::lock_guard lock(shard.mutex);
  auto it = shard.records.find(id.value);
  if (it == shard.records.end()) return std::nullopt;
  return it->second;
}

void WindowTxStore::clear_target(WindowServerId id) {
  Shard& shard = shard_for(id);
  std::lock_guard lock(shard.mutex);
  if (auto it = shard.records.find(id.value); it != shard.records.end() && it->second) it->second->target.reset();
}

}  // namespace quarn_wm::model
