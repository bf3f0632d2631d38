#pragma once
// Operating-system failures are reported as the system's description followed
// by " (os error N)", with no path or other context added.
#include <string>
#include <system_error>

namespace velmora {

std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);
// The text for the current errno.
std::string last_os_error();

}  // namespace velmora
