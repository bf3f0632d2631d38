#pragma once
// The window manager's workspaces and their windows as the bar reads them
// from a `get_workspaces` or `get_workspaces_for_display` answer. Read-only
// copies: the bar never sends them back.
//
//   auto list = decodeWorkspaceList(R"([{"index":0,"name":"1","is_active":true,"windows":[]}])");
//   if (list) strip->update(*list);
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::bar {

struct QuarnWindow {
  std::string appName;
  int32_t pid = 0;
  int64_t windowServerID = 0;
  // The record's `window_server_id` when it carries a whole number: the
  // window server's own number for the window, which `idx` (an index of the
  // window manager's process) need not equal.
  std::optional<int64_t> windowServerNumber;

  // The number the stale-window check looks for in the window server's list.
  int64_t serverNumber() const { return windowServerNumber.value_or(windowServerID); }

  QuarnWindow() = default;
  QuarnWindow(std::string appName, int32_t pid, int64_t windowServerID)
      : appName(std::move(appName)), pid(pid), windowServerID(windowServerID) {}
  bool operator==(const QuarnWindow&) const = default;
};

struct QuarnWorkspace {
  int64_t index = 0;
  std::string name;
  bool isActive = false;
  std::vector<QuarnWindow> windows;

  QuarnWorkspace() = default;
  QuarnWorkspace(int64_t index, std::string name, bool isActive, std::vector<QuarnWindow> windows)
      : index(index), name(std::move(name)), isActive(isActive), windows(std::move(windows)) {}
  bool operator==(const QuarnWorkspace&) const = default;

  // The shared empty list.
  static const std::vector<QuarnWorkspace>& empty();
};

using QuarnWorkspaceList = std::vector<QuarnWorkspace>;

// One record from a JSON value; every named key is required, others are
// ignored. Numbers must be whole and fit their field (1.0 reads as 1).
Result<QuarnWindow> decodeWindow(const json::Value& value);
Result<QuarnWorkspace> decodeWorkspace(const json::Value& value);
// A whole list, or the first failure: there is no partial result.
Result<QuarnWorkspaceList> workspaceListFrom(const json::Value& value);
Result<QuarnWorkspaceList> decodeWorkspaceList(std::string_view jsonText);

// One string per list: equal lists, equal signatures (see the module).
std::string workspaceSignature(const QuarnWorkspaceList& list);

}  // namespace velmora::bar
