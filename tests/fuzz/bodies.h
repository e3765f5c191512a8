/* SPDX-License-Identifier: MIT */
// The bodies of the fuzz targets, shared with the regression test that
// replays every input a fuzzer ever found.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Opens the bytes as a plain and as a self-extracting archive and lists them,
// pausing after every third member; checks that close and free leave no
// block behind.
void ListArchive(const uint8_t *data, size_t size);

// Lists the bytes and extracts every listed member into a writer that takes
// at most a bounded number of bytes per member.
void ExtractArchive(const uint8_t *data, size_t size);

}  // namespace fuzz
