#pragma once
// The program's defaults domain on the desktop's user defaults.
#include "user_defaults.hpp"

namespace velmora::keyboard {

class DesktopDefaults : public UserDefaultsStore {
 public:
  std::optional<std::string> string(std::string_view key) const override;
  void setString(std::string_view key, std::string value) override;
};

}  // namespace velmora::keyboard
