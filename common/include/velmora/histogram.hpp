#pragma once
// A high-dynamic-range histogram of integer values (durations in ns): values
// from `lowest` to `highest` are kept with `digits` significant decimal digits;
// a value above `highest` is counted as `highest`, so recording never fails.
//
//   velmora::Histogram h(1, 100'000'000, 2);
//   h.record(1'500'000);
//   h.value_at_quantile(0.99);   // the top of the bucket holding that quantile
//   h.min(); h.max(); h.mean();  // exact, from the recorded values
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora {

class Histogram {
 public:
  Histogram(uint64_t lowest, uint64_t highest, int digits);

  void record(uint64_t value);
  // Adds another histogram's samples (it must have the same bounds).
  void add(const Histogram& other);
  void reset();

  uint64_t count() const { return total_; }
  uint64_t min() const { return total_ ? min_ : 0; }
  uint64_t max() const { return total_ ? max_ : 0; }
  double mean() const { return total_ ? double(sum_) / double(total_) : 0.0; }
  uint64_t value_at_quantile(double q) const;

  uint64_t lowest_equivalent(uint64_t v) const;
  uint64_t highest_equivalent(uint64_t v) const;
  uint64_t highest_trackable() const { return highest_; }

 private:
  int bucket_index(uint64_t v) const;
  uint64_t sub_bucket_index(uint64_t v, int bucket) const { return v >> (bucket + unit_magnitude_); }
  size_t counts_index(uint64_t v) const;
  uint64_t value_from_index(size_t i) const;

  uint64_t lowest_, highest_;
  int unit_magnitude_ = 0;
  int sub_bucket_half_count_magnitude_ = 0;
  uint64_t sub_bucket_count_ = 0, sub_bucket_half_count_ = 0, sub_bucket_mask_ = 0;
  int bucket_count_ = 0;
  std::vector<uint64_t> counts_;
  uint64_t total_ = 0;
  unsigned __int128 sum_ = 0;
  uint64_t min_ = 0, max_ = 0;
};

}  // namespace velmora
