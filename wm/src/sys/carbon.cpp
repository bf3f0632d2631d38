#include "sys/carbon.hpp"

#include <fmt/format.h>

namespace quarn_wm::sys::carbon {

namespace {
velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }
}  // namespace

std::expected<CarbonListener, std::string> CarbonListener::install_impl(
    Target target, std::vector<std::pair<uint32_t, uint32_t>> types, Handler handler) {
  void* raw = target.raw_target;
  if (target.is_application) {
    raw = desk().carbonApplicationTarget();
    if (!raw) return std::unexpected("GetApplicationEventTarget returned null");
  } else if (!raw) {
    return std::unexpected("Target::Raw was null");
  }
  auto boxed = std::make_shared<Handler>(std::move(handler));
  // The trampoline: class and kind of the event go to the boxed handler,
  // whose status goes back to the system.
  std::weak_ptr<Handler> weak = boxed;
  uint64_t ref = 0;
  int32_t status = desk().carbonInstallHandler(raw, types, [weak](const CarbonEvent& event) -> int32_t {
    auto h = weak.lock();
    return h ? (*h)(event) : 0;
  }, &ref);
  if (status != 0 || ref == 0) return std::unexpected(fmt::format("InstallEventHandler failed: status={}", status));
  return CarbonListener(ref, std::move(boxed));
}

CarbonListener& CarbonListener::operator=(CarbonListener&& o) noexcept {
  if (this != &o) {
    (void)remove();
    handler_ref_ = std::exchange(o.handler_ref_, 0);
    handler_ = std::move(o.handler_);
  }
  return *this;
}

CarbonListener::~CarbonListener() { (void)remove(); }

std::expected<void, std::string> CarbonListener::remove() {
  if (handler_ref_) {
    if (int32_t status = desk().carbonRemoveHandler(handler_ref_))
      return std::unexpected(fmt::format("RemoveEventHandler failed: status={}", status));
    handler_ref_ = 0;
  }
  handler_.reset();
  return {};
}

}  // namespace quarn_wm::sys::carbon
