#pragma once
// The usage module's self-check: a fixed list of assertions over the usage
// code with built-in documents and fixed times, a real perl alarm over
// /bin/sleep and the cancellation probe, summed up in one PASS or FAIL line.
// It builds its own module instances and never queries a provider. Reading
// it takes a little over a second (the alarm): for the self-test only.
//
//   std::string line = UsageStatusLine::line();   // "PASS CODEX_USAGE=… CLI=missing"
#include <optional>
#include <string>
#include <vector>

namespace velmora::bar::UsageStatusLine {

// A test's way to see the FAIL line: the assertion of that number (1-53) counts as false.
struct Hooks {
  std::optional<int> broken;
};

// The results of the assertions, in order (index 0 is assertion 1).
std::vector<bool> assertions(const Hooks& hooks = {});
std::string line(const Hooks& hooks = {});
// The session check of assertion 53: a stopped session ends its process,
// launches no other, and a stale one is no longer current.
bool selftestCancellationProbe();

inline constexpr const char* kFailLine = "FAIL CODEX_USAGE 개별 단언 참조(파싱/임계색/폴백 순서/타임아웃 bound)";

}  // namespace velmora::bar::UsageStatusLine
