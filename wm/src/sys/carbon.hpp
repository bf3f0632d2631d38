#pragma once
// An installed Carbon event handler, removed when dropped.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/desktop.hpp"

namespace quarn_wm::sys::carbon {

using CarbonEvent = velmora::platform::CarbonEvent;
using Handler = std::function<int32_t(const CarbonEvent&)>;

struct Target {
  // The application event target, or an event target given by the caller.
  static Target application() { return Target{true, nullptr}; }
  static Target raw(void* target) { return Target{false, target}; }
  bool is_application;
  void* raw_target;
};

class CarbonListener {
 public:
  static std::expected<CarbonListener, std::string> install_impl(Target target,
                                                                 std::vector<std::pair<uint32_t, uint32_t>> types,
                                                                 Handler handler);
  CarbonListener(CarbonListener&& o) noexcept
      : handler_ref_(std::exchange(o.handler_ref_, 0)), handler_(std::move(o.handler_)) {}
  CarbonListener& operator=(CarbonListener&& o) noexcept;
  ~CarbonListener();

  std::expected<void, std::string> remove();
  bool installed() const { return handler_ref_ != 0; }

 private:
  CarbonListener(uint64_t ref, std::shared_ptr<Handler> h) : handler_ref_(ref), handler_(std::move(h)) {}
  uint64_t handler_ref_ = 0;
  std::shared_ptr<Handler> handler_;
};

}  // namespace quarn_wm::sys::carbon
