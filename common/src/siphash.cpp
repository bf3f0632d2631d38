#include "velmora/siphash.hpp"

#include <bit>
#include <cstring>

namespace velmora {

namespace {

inline void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

}  // namespace

SipHasher::SipHasher(Rounds rounds, uint64_t k0, uint64_t k1)
    : rounds_(rounds),
      v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher::compress(uint64_t m) {
  v3_ ^= m;
  for (int i = 0; i < rounds_.compression; ++i) sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void SipHasher::write(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  length_ += size;
  while (size > 0) {
    tail_ |= uint64_t(*p) << (8 * ntail_);
    ++p, --size;
    if (++ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
}

void SipHasher::write_u64(uint64_t v) {
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  write(b, 8);
}

void SipHasher::write_f64(double v) { write_u64(std::bit_cast<uint64_t>(v)); }

void SipHasher::write_str(std::string_view s) {
  write(s.data(), s.size());
  write_u8(0xFF);
}

uint64_t SipHasher::finish() const {
  SipHasher h = *this;
  uint64_t b = (h.length_ & 0xFF) << 56 | h.tail_;
  h.compress(b);
  h.v2_ ^= 0xFF;
  for (int i = 0; i < h.rounds_.finalization; ++i) sip_round(h.v0_, h.v1_, h.v2_, h.v3_);
  return h.v0_ ^ h.v1_ ^ h.v2_ ^ h.v3_;
}

}  // namespace velmora
