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

// Parses the bytes as one member header under both chain bounds: at once,
// and step by step as the framer gives them (the bytes past each step's
// count poisoned under AddressSanitizer); aborts when the two differ, when a
// need asks for nothing more or past the longest header, or when a parsed
// record breaks its own rules.
void ParseHeaderBytes(const uint8_t *data, size_t size);

}  // namespace fuzz
