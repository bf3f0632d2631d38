#pragma once
// The frame transactions of window-server windows: the number of the latest
// frame request of a window and the frame it asked for, so the echoes of the
// reactor's own writes are known. Each change locks one record only.
#include <optional>

#include "model/window_tx_store.hpp"

namespace quarn_wm::actor::reactor {

// The number after `id`. 0 means "no transaction", so counting skips it.
model::TransactionId next_transaction_id(model::TransactionId id);

// A new transaction for the window: 1 for a new record, else the next
// number; the record takes the target given (none: cleared).
model::TransactionId begin_transaction(model::WindowTxStore& store, model::WindowServerId id,
                                       std::optional<model::CGRect> target = std::nullopt);

}  // namespace quarn_wm::actor::reactor
