// The outside programs the shell runs: the desktop's browser and zenity.
#include <cstdlib>

#include "platform/shell.hpp"

namespace velmora::shell {

void App::open_in_browser() const {}

}  // namespace velmora::shell
