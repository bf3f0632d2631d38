#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

// An edit sees the record or none, and what it leaves is what the store
// holds: a slot left empty is no record, neither before nor after a clear.
TEST(WindowTxStore, AnEditLeavesExactlyWhatItWrote) {
  const CGRect frame{10, 20, 300, 400};
  struct Case {
    const char* what;
    std::optional<TxRecord> before;
    std::function<void(std::optional<TxRecord>&)> edit;
    std::optional<TxRecord> seen;  // what the edit was shown
    std::optional<TxRecord> after;
  };
  const std::vector<Case> cases = {
      {"nothing on nothing", std::nullopt, [](auto&) {}, std::nullopt, std::nullopt},
      {"a record made", std::nullopt, [&](auto& r) { r = TxRecord{4, frame}; }, std::nullopt, TxRecord{4, frame}},
      {"a record kept", TxRecord{4, frame}, [](auto&) {}, TxRecord{4, frame}, TxRecord{4, frame}},
      {"a field changed", TxRecord{4, frame}, [](auto& r) { r->target.reset(); }, TxRecord{4, frame},
       TxRecord{4, std::nullopt}},
      {"a record erased", TxRecord{4, frame}, [](auto& r) { r.reset(); }, TxRecord{4, frame}, std::nullopt},
      {"written field by field", TxRecord{4, std::nullopt}, [&](auto& r) { write_record(r, 5, frame); },
       TxRecord{4, std::nullopt}, TxRecord{5, frame}},
      {"written into nothing", std::nullopt, [](auto& r) { write_record(r, 1, std::nullopt); }, std::nullopt,
       TxRecord{1, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowTxStore tx;
    if (c.before) tx.with_entry(wsid(7), [&](std::optional<TxRecord>& r) { r = c.before; });
    std::optional<TxRecord> seen;
    tx.with_entry(wsid(7), [&](std::optional<TxRecord>& r) {
      seen = r;
      c.edit(r);
    });
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(tx.get(wsid(7)), c.after);
    tx.clear_target(wsid(7));
    EXPECT_EQ(tx.get(wsid(7)).has_value(), c.after.has_value()) << "clearing makes and drops no record";
    EXPECT_EQ(tx.get(wsid(8)), std::nullopt) << "other ids untouched";
  }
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
