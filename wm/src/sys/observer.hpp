#pragma once
// Accessibility notifications of one process, delivered on the thread that
// created the observer, each with the value given when it was subscribed.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "sys/axuielement.hpp"

namespace quarn_wm::sys::observer {

using axuielement::AxResult;
using axuielement::AXUIElement;

using PlainCallback = std::function<void(AXUIElement element, uint64_t data)>;
using NotificationCallback = std::function<void(AXUIElement element, std::string_view notification)>;

// The value registered with the system for one (element, notification).
struct SubscriptionContext {
  int kind = 0;  // 0 plain, 1 with notification
  std::shared_ptr<const PlainCallback> plain;
  std::shared_ptr<const NotificationCallback> with_notification;
  std::string_view notification;  // a constant that lives as long as the program
  uint64_t data = 0;
};

class Observer {
 public:
  // A creation error is the accessibility error code.
  static std::expected<Observer, int32_t> create(int32_t pid, PlainCallback callback);
  static std::expected<Observer, int32_t> create_with_notification(int32_t pid, NotificationCallback callback);

  // `notification` must be a constant (the table and the system keep it).
  AxResult<void> add_notification_with_data(const AXUIElement& element, std::string_view notification,
                                            uint64_t data);
  AxResult<void> add_notification(const AXUIElement& element, std::string_view notification) {
    return add_notification_with_data(element, notification, 0);
  }
  // The system's code; callers log a failure and carry on. The subscription
  // goes from the table either way.
  int32_t remove_notification(const AXUIElement& element, std::string_view notification);
  // Every subscription of `element`, for a window that has gone: removed
  // from the system where it still has them, and from the table.
  void remove_element(const AXUIElement& element);

  size_t subscription_count() const;
  int32_t pid() const;

  struct Inner;

 private:
  explicit Observer(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  static std::expected<Observer, int32_t> make(int32_t pid, int kind, std::shared_ptr<const PlainCallback> plain,
                                               std::shared_ptr<const NotificationCallback> named);
  std::shared_ptr<Inner> inner_;
};

}  // namespace quarn_wm::sys::observer
