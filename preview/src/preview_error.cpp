#include "preview_error.hpp"

namespace velmora::preview {

std::string_view text(PreviewError error) {
  switch (error) {
    case PreviewError::usage: return "usage";
    case PreviewError::noFrame: return "noFrame";
    case PreviewError::invalidFixture: return "invalidFixture";
    case PreviewError::timeout: return "timeout";
  }
  return "usage";
}

}  // namespace velmora::preview
