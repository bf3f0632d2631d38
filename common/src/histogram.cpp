#include "velmora/histogram.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

Histogram::Histogram(uint64_t lowest, uint64_t highest, int digits)
    : lowest_(std::max<uint64_t>(lowest, 1)), highest_(std::max(highest, 2 * std::max<uint64_t>(lowest, 1))) {
  digits = std::clamp(digits, 0, 5);
  uint64_t single_unit = 2;
  for (int i = 0; i < digits; ++i) single_unit *= 10;
  int sub_bucket_count_magnitude = int(std::ceil(std::log2(double(single_unit))));
  sub_bucket_half_count_magnitude_ = std::max(sub_bucket_count_magnitude, 1) - 1;
  unit_magnitude_ = int(std::floor(std::log2(double(lowest_))));
  sub_bucket_count_ = uint64_t(1) << (sub_bucket_half_count_magnitude_ + 1);
  sub_bucket_half_count_ = sub_bucket_count_ / 2;
  sub_bucket_mask_ = (sub_bucket_count_ - 1) << unit_magnitude_;

  uint64_t smallest_untrackable = sub_bucket_count_ << unit_magnitude_;
  int buckets = 1;
  while (smallest_untrackable <= highest_) {
    if (smallest_untrackable > UINT64_MAX / 2) {
      ++buckets;
      break;
    }
    smallest_untrackable <<= 1;
    ++buckets;
  }
  bucket_count_ = buckets;
  counts_.assign(size_t(bucket_count_ + 1) * sub_bucket_half_count_, 0);
}

int Histogram::bucket_index(uint64_t v) const {
  int pow2ceiling = 64 - __builtin_clzll(v | sub_bucket_mask_);
  return pow2ceiling - unit_magnitude_ - (sub_bucket_half_count_magnitude_ + 1);
}

size_t Histogram::counts_index(uint64_t v) const {
  int bucket = bucket_index(v);
  uint64_t sub = sub_bucket_index(v, bucket);
  uint64_t base = uint64_t(bucket + 1) << sub_bucket_half_count_magnitude_;
  return size_t(base + sub - sub_bucket_half_count_);
}

uint64_t Histogram::value_from_index(size_t i) const {
  int64_t bucket = int64_t(i >> sub_bucket_half_count_magnitude_) - 1;
  uint64_t sub = (i & (sub_bucket_half_count_ - 1)) + sub_bucket_half_count_;
  if (bucket < 0) {
    sub -= sub_bucket_half_count_;
    bucket = 0;
  }
  return sub << (bucket + unit_magnitude_);
}

uint64_t Histogram::lowest_equivalent(uint64_t v) const {
  int bucket = bucket_index(v);
  return sub_bucket_index(v, bucket) << (bucket + unit_magnitude_);
}

uint64_t Histogram::highest_equivalent(uint64_t v) const {
  int bucket = bucket_index(v);
  uint64_t sub = sub_bucket_index(v, bucket);
  int adjusted = sub >= sub_bucket_count_ ? bucket + 1 : bucket;
  uint64_t size = uint64_t(1) << (unit_magnitude_ + adjusted);
  return lowest_equivalent(v) + size - 1;
}

void Histogram::record(uint64_t value) {
  value = std::min(value, highest_);
  ++counts_[counts_index(value)];
  if (total_ == 0 || value < min_) min_ = value;
  if (total_ == 0 || value > max_) max_ = value;
  ++total_;
  sum_ += value;
}

void Histogram::add(const Histogram& o) {
  if (o.total_ == 0) return;
  if (o.counts_.size() == counts_.size() && o.unit_magnitude_ == unit_magnitude_) {
    for (size_t i = 0; i < counts_.size(); ++i) counts_[i] += o.counts_[i];
  } else {
    for (size_t i = 0; i < o.counts_.size(); ++i)
      if (o.counts_[i]) counts_[counts_index(std::min(o.value_from_index(i), highest_))] += o.counts_[i];
  }
  min_ = total_ ? std::min(min_, o.min_) : o.min_;
  max_ = total_ ? std::max(max_, o.max_) : o.max_;
  total_ += o.total_;
  sum_ += o.sum_;
}

void Histogram::reset() {
  std::fill(counts_.begin(), counts_.end(), 0);
  total_ = 0;
  sum_ = 0;
  min_ = max_ = 0;
}

uint64_t Histogram::value_at_quantile(double q) const {
  if (total_ == 0) return 0;
  q = std::clamp(q, 0.0, 1.0);
  uint64_t wanted = uint64_t(std::ceil(q * double(total_)));
  if (wanted == 0) wanted = 1;
  uint64_t running = 0;
  for (size_t i = 0; i < counts_.size(); ++i) {
    running += counts_[i];
    if (running >= wanted) {
      uint64_t v = value_from_index(i);
      return q == 0.0 ? lowest_equivalent(v) : std::min(highest_equivalent(v), max_);
    }
  }
  return max_;
}

}  // namespace velmora
