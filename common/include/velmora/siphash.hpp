#pragma once
// SipHash as a streaming hasher: bytes go in through write() in any pieces
// (the result depends only on the bytes, not on how they were split), and
// finish() gives the 64-bit value. Rounds and keys are the caller's; the
// window manager's change hashes use SipHash-1-3 with both keys zero.
//
//   velmora::SipHasher h(velmora::SipHasher::kRounds13);
//   h.write_u64(count);
//   h.write_str("name");        // the bytes, then 0xFF
//   uint64_t v = h.finish();
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora {

class SipHasher {
 public:
  struct Rounds {
    int compression, finalization;
  };
  static constexpr Rounds kRounds13{1, 3};
  static constexpr Rounds kRounds24{2, 4};

  explicit SipHasher(Rounds rounds = kRounds13, uint64_t k0 = 0, uint64_t k1 = 0);

  void write(const void* data, size_t size);
  void write_u8(uint8_t v) { write(&v, 1); }
  void write_bool(bool v) { write_u8(v ? 1 : 0); }
  // Little-endian, 8 bytes.
  void write_u64(uint64_t v);
  // The IEEE bit pattern, as write_u64.
  void write_f64(double v);
  // The text's bytes followed by the byte 0xFF, so "ab"+"c" differs from "a"+"bc".
  void write_str(std::string_view s);

  // The hash of everything written so far; the hasher is left as it was.
  uint64_t finish() const;

 private:
  void compress(uint64_t m);
  Rounds rounds_;
  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;  // pending bytes, little-endian
  size_t ntail_ = 0;
  uint64_t length_ = 0;
};

}  // namespace velmora
