#pragma once
// What windows ask of their size, and the solver that divides a length among
// items by their requests (fixed sizes first, then weighted shares of the
// rest, pinned at minimums and maximums).
#include <optional>
#include <unordered_map>
#include <vector>

#include "quarn_protocol/identifiers.hpp"

namespace quarn_wm::layout {

struct SizeWH {
  double width = 0, height = 0;
  bool operator==(const SizeWH&) const = default;
};

struct WindowLayoutConstraints {
  SizeWH current_size;
  SizeWH min_size;  // 0: no minimum
  SizeWH max_size;  // 0: no maximum on that axis
  bool is_resizable = true;
  bool operator==(const WindowLayoutConstraints&) const = default;

  // Every component finite and at least 0, a positive maximum below the
  // minimum raised to it: the form the engine stores.
  WindowLayoutConstraints sanitized() const;
};

using ConstraintMap = std::unordered_map<quarn_protocol::WindowId, WindowLayoutConstraints>;

// What a window or subtree asks for along one axis.
struct AxisConstraint {
  std::optional<double> preferred;
  std::optional<double> maximum;
  double minimum = 0;
  bool flexible = true;
  bool operator==(const AxisConstraint&) const = default;
};

struct AxisRequest {
  std::optional<double> preferred;
  std::optional<double> maximum;
  double minimum = 0;
  double weight = 1;
  bool flexible = true;

  static AxisRequest of(const AxisConstraint& c, double weight) {
    return {c.preferred, c.maximum, c.minimum, weight, c.flexible};
  }
};

// One size per request, in order; every size finite and at least 0.
std::vector<double> solve_axis(const std::vector<AxisRequest>& requests, double available);

// A finite value v as max(v, 0), anything else as 0.
double sanitize_extent(double v);

}  // namespace quarn_wm::layout
