/* SPDX-License-Identifier: MIT */
// Builds bit streams field by field, most significant bit first, for
// hand-made compressed data.
#pragma once

#include <cstdint>
#include <vector>

namespace kit {

class BitWriter {
 public:
  // Appends the low n bits of value, the highest first.
  BitWriter &Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      current_ = static_cast<uint8_t>((current_ << 1) | ((value >> i) & 1));
      if (++bits_ == 8) {
        bytes_.push_back(current_);
        current_ = 0;
        bits_ = 0;
      }
    }
    return *this;
  }
  // The bytes so far, the last one padded with zero bits.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out = bytes_;
    if (bits_) out.push_back(static_cast<uint8_t>(current_ << (8 - bits_)));
    return out;
  }
  size_t BitCount() const { return bytes_.size() * 8 + static_cast<size_t>(bits_); }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t current_ = 0;
  int bits_ = 0;
};

}  // namespace kit
