// SPDX-License-Identifier: MIT
// Writes an archive of many tiny MacLHA members for bench/tiny_members.sh,
// made by the test kit: each member a MacBinary II file of 128 bytes (the
// header alone, a different name in each), compressed with the "-lh5-"
// block format for the window of the method asked ("-lh5-", "-lh7-" or
// "-lhx-"), OS 'm'.
//
//   make_tiny_members METHOD COUNT FILE
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "encoders.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_tiny_members METHOD COUNT FILE\n");
    return 2;
  }
  const std::string method = argv[1];
  const int bits = method == "-lh5-" ? 13 : method == "-lh7-" ? 16 : method == "-lhx-" ? 20 : 0;
  const long count = std::strtol(argv[2], nullptr, 10);
  if (bits == 0 || count < 1 || count > 65535) {
    std::fprintf(stderr, "make_tiny_members: METHOD -lh5-, -lh7- or -lhx-, COUNT 1 to 65535\n");
    return 2;
  }
  std::vector<kit::Member> members;
  members.reserve(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) {
    const std::string name = "F" + std::to_string(100000 + i);
    const kit::Bytes mac = kit::MacBinary(name, {}, {}, 2);
    kit::Member m = kit::Compressed(method, kit::EncodeLh5Family(mac, bits), mac, 1, name);
    m.os = 'm';
    members.push_back(std::move(m));
  }
  const kit::Bytes archive = kit::Build(members);
  FILE *f = std::fopen(argv[3], "wb");
  if (!f || std::fwrite(archive.data(), 1, archive.size(), f) != archive.size() ||
      std::fclose(f) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
