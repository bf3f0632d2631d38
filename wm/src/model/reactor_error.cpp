#include "model/reactor_error.hpp"

#include <array>

#include <fmt/format.h>

namespace quarn_wm::model::reactor {
namespace {

constexpr std::array<std::string_view, 3> kKindNames{"AppCommunicationFailed", "StackLineCommunicationFailed",
                                                     "RaiseManagerCommunicationFailed"};
constexpr const char* kAppCommunicationFailed = "App communication failed: {}";
constexpr const char* kStackLineCommunicationFailed = "Stack line communication failed: {}";
constexpr const char* kRaiseManagerCommunicationFailed = "Raise manager communication failed: {}";

}  // namespace

std::string_view name_of(ReactorError::Kind kind) { return kKindNames[std::size_t(kind)]; }

std::string ReactorError::display_text() const {
  const char* pattern = kAppCommunicationFailed;
  switch (kind_) {
    case Kind::AppCommunicationFailed: pattern = kAppCommunicationFailed; break;
    case Kind::StackLineCommunicationFailed: pattern = kStackLineCommunicationFailed; break;
    case Kind::RaiseManagerCommunicationFailed: pattern = kRaiseManagerCommunicationFailed; break;
  }
  return fmt::format(fmt::runtime(pattern), source_.display_text());
}

std::string ReactorError::debug_text() const {
  return fmt::format("{}({})", name_of(kind_), source_.debug_text());
}

}  // namespace quarn_wm::model::reactor
