#pragma once
// What the shell dispatch needs of a package: JSON calls and the contract hash.
#include <expected>
#include <string>
#include <string_view>

#include "plexa_bridge/json.hpp"

namespace plexa_bridge::hot_core {

class JsonDispatch {
 public:
  virtual ~JsonDispatch() = default;
  // The command's result, or the error in its JSON form {"code":…,"message":…}.
  virtual std::expected<Json, Json> dispatch_json(std::string_view id, const Json& args) const = 0;
  virtual std::string contract_hash() const = 0;
};

}  // namespace plexa_bridge::hot_core
