#include "model/reactor_error.hpp"

#include <array>

#include <fmt/format.h>

namespace quarn_wm::model::reactor {
namespace {

constexpr std::array<std::string_view, 4> kKindNames{"AppCommunicationFailed", "StackLineCommunicationFailed",
                                                     "RaiseManagerCommunicationFailed", "Failed"};
constexpr const char* kAppCommunicationFailed = "App communication failed: {}";
constexpr const char* kStackLineCommunicationFailed = "Stack line communication failed: {}";
constexpr const char* kRaiseManagerCommunicationFailed = "Raise manager communication failed: {}";

}  // namespace

std::string_view name_of(ReactorError::Kind kind) { return kKindNames[std::size_t(kind)]; }

std::string ReactorError::display_text() const {
  if (kind_ == Kind::Failed) return failed_text_;
  const char* pattern = kAppCommunicationFailed;
  switch (kind_) {
    case Kind::AppCommunicationFailed: pattern = kAppCommunicationFailed; break;
    case Kind::StackLineCommunicationFailed: pattern = kStackLineCommunicationFailed; break;
    case Kind::RaiseManagerCommunicationFailed: pattern = kRaiseManagerCommunicationFailed; break;
    case Kind::Failed: break;
  }
  return fmt::format(fmt::runtime(pattern), source_.display_text());
}

std::string ReactorError::debug_text() const {
  if (kind_ == Kind::Failed) return fmt::format("{}({:?})", name_of(kind_), failed_text_);
  return fmt::format("{}({})", name_of(kind_), source_.debug_text());
}

}  // namespace quarn_wm::model::reactor
