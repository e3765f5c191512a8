/* SPDX-License-Identifier: MIT */
// CRC-16 of the archive format: polynomial 0x8005 in its reflected form
// (0xA001), initial value 0, no final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzhf {

uint16_t UpdateCrc16(uint16_t crc, const uint8_t *data, size_t length);
// The table-driven form, for any processor (and for checking the other).
uint16_t TableCrc16(uint16_t crc, const uint8_t *data, size_t length);

}  // namespace lzhf
