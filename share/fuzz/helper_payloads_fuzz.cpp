#include <cstdint>
#include <cstdlib>
#include <span>

#include "protocol/messages.hpp"
#include "velmora/utf8.hpp"

using namespace velmora::share::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> p(data, size);
  if (auto list = Messages::decodeDisplayList(p)) {
    if (list->size() > Messages::kMaxDisplays) std::abort();
    for (const auto& d : *list) {
      if (!velmora::utf8::valid(d.name) || !velmora::utf8::valid(d.uniqueId)) std::abort();
      (void)d.isDesktop();
    }
    // What decodes encodes to bytes that decode the same.
    if (Messages::decodeDisplayList(Messages::displayList(*list)) != list) std::abort();
  }
  if (auto d = Messages::decodeDisplay(p)) {
    Bytes again;
    Messages::appendDisplay(again, *d);
    if (Messages::decodeDisplay(again) != d) std::abort();
  }
  if (auto r = Messages::decodePointerResult(p)) {
    if (Messages::decodePointerResult(Messages::pointerResult(r->status, r->deliveredDx, r->deliveredDy)) != r)
      std::abort();
  }
  if (auto k = Messages::decodeKeyEvent(p)) {
    if (Messages::decodeKeyEvent(Messages::keyEvent(k->keyCode, k->metaState, k->action, k->repeatCount)) != k)
      std::abort();
  }
  (void)Messages::decodeHelloAckInfo(p);
  (void)Messages::decodeHidCreated(p);
  (void)Messages::decodeHidError(p);
  (void)Messages::decodeLogEvent(p);
  (void)Messages::decodeFatalError(p);
  return 0;
}
