#pragma once
// Programs whose behaviour is not built yet say so and exit with a code the
// suite uses for nothing else, so a supervisor never mistakes them for working.

namespace velmora {

inline constexpr int kNotAvailableExit = 69;

[[noreturn]] void exit_not_available(const char* program);

}  // namespace velmora
