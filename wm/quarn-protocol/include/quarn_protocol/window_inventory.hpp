#pragma once
// The token of one window-inventory request of the reactor, carried back by
// the event that answers it; the record file writes it
// `token:(request_id:7,topology_revision:3)`.
#include <concepts>
#include <cstdint>

#include "velmora/serde.hpp"

namespace quarn_protocol {

struct WindowInventoryToken {
  std::uint64_t request_id = 0;
  std::uint64_t topology_revision = 0;
  bool operator==(const WindowInventoryToken&) const = default;
};

template <std::same_as<WindowInventoryToken> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("WindowInventoryToken", field("request_id", &T::request_id).required(),
                   field("topology_revision", &T::topology_revision).required());
}

}  // namespace quarn_protocol
