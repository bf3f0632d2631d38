#include "actor/reactor/transaction_manager.hpp"

namespace quarn_wm::actor::reactor {

model::TransactionId next_transaction_id(model::TransactionId id) {
  const model::TransactionId next = id + 1;
  return next == 0 ? 1 : next;
}

model::TransactionId begin_transaction(model::WindowTxStore& store, model::WindowServerId id,
                                       std::optional<model::CGRect> target) {
  model::TransactionId txid = 1;
  store.with_entry(id, [&](std::optional<model::TxRecord>& r) {
    if (r) txid = next_transaction_id(r->txid);
    model::write_record(r, txid, target);
  });
  return txid;
}

}  // namespace quarn_wm::actor::reactor
