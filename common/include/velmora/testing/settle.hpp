#pragma once
// Waits out a fake clock's jump without real time: once it returns, every
// run loop made on the clock has fired the timers due at the clock's
// current time and run the work they woke on that loop. The loops must be
// running on threads other than the caller's.
//
//   fake.advance(std::chrono::milliseconds(250));
//   ASSERT_TRUE(velmora::testing::settle(fake));   // what fell due is done
#include <chrono>
#include <cstddef>
#include <optional>

#include "velmora/clock.hpp"

namespace velmora::testing {

// The number of loops that did so (a loop that ends meanwhile is not
// counted), or none when `limit` passed first.
std::optional<size_t> settle(const Clock& clock, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace velmora::testing
