#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "model/window_tx_store.hpp"
#include "model_test_support.hpp"

namespace model_tx_store_test {
namespace {
using namespace quarn_wm::model;
using namespace model_test;

// The reactor's frame request: a new number, no target until it is sent.
TransactionId begin_request(WindowTxStore& tx, WindowServerId id) {
  TransactionId txid = 0;
  tx.with_entry(id, [&](std::optional<TxRecord>& r) {
    if (!r)
      r = TxRecord{1, std::nullopt};
    else
      r = TxRecord{r->txid + 1, std::nullopt};
    txid = r->txid;
  });
  return txid;
}

TEST(WindowTxStore, RecordsAndTargets) {
  WindowTxStore tx;
  EXPECT_EQ(tx.get(wsid(1)), std::nullopt);
  tx.clear_target(wsid(1));
  EXPECT_EQ(tx.get(wsid(1)), std::nullopt) << "clearing an absent id makes no record";

  EXPECT_EQ(begin_request(tx, wsid(1)), 1u);
  const CGRect frame{10, 20, 300, 400};
  tx.with_entry(wsid(1), [&](std::optional<TxRecord>& r) { r->target = frame; });
  EXPECT_EQ(tx.get(wsid(1)), (TxRecord{1, frame}));
  EXPECT_EQ(begin_request(tx, wsid(1)), 2u);
  EXPECT_EQ(tx.get(wsid(1)), (TxRecord{2, std::nullopt})) << "a new request empties the target";

  tx.with_entry(wsid(1), [&](std::optional<TxRecord>& r) { r->target = frame; });
  tx.clear_target(wsid(1));
  EXPECT_EQ(tx.get(wsid(1)), (TxRecord{2, std::nullopt})) << "the number stays";
}

TEST(WindowTxStore, CopiesShareOneMapAcrossThreads) {
  WindowTxStore reactor;
  const WindowTxStore reader = reactor;
  constexpr std::uint32_t kIds = 64;
  constexpr TransactionId kRounds = 200;

  std::atomic<bool> done{false};
  std::atomic<bool> went_backwards{false};
  std::thread watcher([&] {
    std::vector<TransactionId> seen(kIds, 0);
    while (!done.load()) {
      for (std::uint32_t i = 0; i < kIds; ++i)
        if (auto r = reader.get(wsid(i))) {
          if (r->txid < seen[i]) went_backwards = true;
          seen[i] = r->txid;
        }
    }
  });
  for (TransactionId round = 0; round < kRounds; ++round)
    for (std::uint32_t i = 0; i < kIds; ++i) begin_request(reactor, wsid(i));
  done = true;
  watcher.join();

  EXPECT_FALSE(went_backwards);
  for (std::uint32_t i = 0; i < kIds; ++i) EXPECT_EQ(reader.get(wsid(i))->txid, kRounds);
}

}  // namespace
}  // namespace model_tx_store_test
