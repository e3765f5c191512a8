// SPDX-License-Identifier: MIT
// Writes fuzz seeds for the paths that the fixtures reach rarely, all made
// by the test kit: MacLHA members (OS 'm' with MacBinary I, II and III
// heads) of every method the kit encodes, "-lh6-", "-lh7-" and "-lhx-"
// members, multi-block "-lh5-" family data whose blocks switch between
// single-symbol codes and full ones, UTF-16 names (extended headers 0x44
// and 0x45), PMarc headers, level-3 headers, self-extracting programs,
// members cut short inside their data, headers that hold every fact a
// header can and headers longer than the I/O buffer.
//
//   make_seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "bit_writer.h"
#include "encoders.h"

namespace {

using kit::Bytes;
using kit::Member;

void Write(const std::string &dir, const std::string &name, const Bytes &bytes) {
  const std::string path = dir + "/" + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    return;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Text with repeats near and far, so that the encoders write matches of
// many lengths and distances.
Bytes Text(size_t n, uint32_t seed) {
  static const char *words[] = {"alpha ",  "beta ",  "gamma\n", "delta ", "lzh ",
                                "window ", "block ", "table ",  "code ",  "x"};
  Bytes out;
  uint32_t s = seed;
  while (out.size() < n) {
    s = s * 1103515245u + 12345u;
    const char *w = words[(s >> 16) % 10];
    for (const char *p = w; *p && out.size() < n; ++p) out.push_back(static_cast<uint8_t>(*p));
    if ((s >> 8) % 7 == 0) out.push_back(static_cast<uint8_t>(s >> 24));
  }
  return out;
}

// The "-lh5-" block format's single-symbol block: count items of symbol
// `symbol` (and, for a match, of position code `position`), which consume
// no bits.  np: the position codes of the method (14, 16, 17 or 21).
void SingleBlock(kit::BitWriter &w, uint16_t count, uint32_t symbol, uint32_t position, int np) {
  const int pbits = np <= 14 ? 4 : 5;
  w.Put(count, 16);
  w.Put(0, 5).Put(0, 5);       // length code: one symbol, 0
  w.Put(0, 9).Put(symbol, 9);  // symbol code: one symbol
  w.Put(0, pbits).Put(position, pbits);
}

// Single-symbol blocks, then the encoder's block (its first bits follow
// the last single block's without padding).
Bytes MultiBlock(const Bytes &encoded, int np, const std::vector<uint32_t> &symbols) {
  kit::BitWriter w;
  uint32_t k = 0;
  for (uint32_t s : symbols) {
    SingleBlock(w, static_cast<uint16_t>(3 + k), s, k % 2, np);
    ++k;
  }
  for (uint8_t b : encoded) w.Put(b, 8);
  return w.Bytes();
}

// What those blocks decode to: position codes 0 and 1 (no extra bits) copy
// from 1 and 2 bytes back, the window starting as spaces.
Bytes SinglesOutput(const std::vector<uint32_t> &symbols) {
  Bytes out(2, ' ');
  uint32_t k = 0;
  for (uint32_t s : symbols) {
    for (uint32_t item = 0; item < 3 + k; ++item) {
      if (s < 256) {
        out.push_back(static_cast<uint8_t>(s));
        continue;
      }
      for (uint32_t i = 0; i < s - 253; ++i) out.push_back(out[out.size() - 1 - k % 2]);
    }
    ++k;
  }
  return Bytes(out.begin() + 2, out.end());
}

Member Mac(const std::string &method, const Bytes &file, int level, int version) {
  const Bytes mac = kit::MacBinary("Read Me", file, kit::ToBytes("resource fork"), version,
                                   version >= 2 ? 40 : 0);
  Bytes packed;
  if (method == "-lh5-")
    packed = kit::EncodeLh5Family(mac, 13);
  else if (method == "-lh6-")
    packed = kit::EncodeLh5Family(mac, 15);
  else if (method == "-lh7-")
    packed = kit::EncodeLh5Family(mac, 16);
  else if (method == "-lhx-")
    packed = kit::EncodeLh5Family(mac, 20);
  else if (method == "-lh3-")
    packed = kit::EncodeLh3(mac, 300);
  else if (method == "-lh2-")
    packed = kit::EncodeLh2(mac);
  else if (method == "-lz5-")
    packed = kit::EncodeLz5(mac);
  else
    packed = mac;
  Member m = kit::Compressed(method, packed, mac, level, "readme");
  m.os = 'm';
  if (level == 0) m.tail = 23;  // the CRC and the OS identifier
  return m;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const Bytes text = Text(3000, 7);
  const Bytes small = Text(400, 11);

  // MacLHA members of each method and MacBinary version, between others.
  const char *methods[] = {"-lh0-", "-lh2-", "-lh3-", "-lh5-", "-lh6-", "-lh7-", "-lhx-", "-lz5-"};
  int n = 0;
  for (const char *method : methods) {
    for (int version = 1; version <= 3; ++version) {
      const int level = n % 3;
      const Bytes file = method == std::string("-lz5-") ? small : text;
      std::vector<Member> members = {
          kit::Stored("a.txt", "first", level), Mac(method, file, level, version),
          kit::Compressed("-lh5-", kit::EncodeLh5Family(small, 13), small, 2, "b")};
      Write(dir, "mac" + std::to_string(n++) + ".lzh", kit::Build(members));
    }
  }

  // Each window of the "-lh5-" family, with multi-block data: single-symbol
  // blocks (literals, matches) before a full block.
  struct Family {
    const char *method;
    int windowBits;
    int np;
  };
  const Family family[] = {{"-lh4-", 12, 14},
                           {"-lh5-", 13, 14},
                           {"-lh6-", 15, 16},
                           {"-lh7-", 16, 17},
                           {"-lhx-", 20, 21}};
  for (const Family &f : family) {
    const Bytes encoded = kit::EncodeLh5Family(text, f.windowBits);
    const std::vector<uint32_t> singles = {'A', 300, 'B', 256, 509};
    Bytes original = SinglesOutput(singles);
    Bytes packed = MultiBlock(encoded, f.np, singles);
    original.insert(original.end(), text.begin(), text.end());
    Member single = kit::Compressed(f.method, packed, original, 1, "multi");
    Member plain = kit::Compressed(f.method, encoded, text, 2, "plain");
    Write(dir, std::string("family") + f.method + ".lzh", kit::Build({plain, single}));
    // Cut short inside the data: the salvage path.
    Bytes cut = kit::Build({plain, single}, false);
    cut.resize(cut.size() - encoded.size() / 2);
    Write(dir, std::string("cut") + f.method + ".lzh", cut);
  }
  // Cut members of the other methods.
  {
    Member lh2 = kit::Compressed("-lh2-", kit::EncodeLh2(text), text, 0, "two");
    Member lh3 = kit::Compressed("-lh3-", kit::EncodeLh3(text, 500), text, 1, "three");
    Member lz5 = kit::Compressed("-lz5-", kit::EncodeLz5(small), small, 0, "five");
    for (const Member &m : {lh2, lh3, lz5}) {
      Bytes cut = kit::Build({m}, false);
      cut.resize(cut.size() - m.data.size() / 3);
      Write(dir, "cut" + m.method + ".lzh", cut);
    }
  }

  // UTF-16 names: a file name and directories in extended headers 0x44 and
  // 0x45 beside ANSI names with '_', at levels 1 and 2; level 3 too.
  {
    auto utf16 = [](const std::u16string &s) {
      Bytes b;
      for (char16_t c : s) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
      }
      return b;
    };
    std::vector<Member> members;
    for (int level = 1; level <= 3; ++level) {
      Member m = kit::Compressed("-lh5-", kit::EncodeLh5Family(small, 13), small, level, "__.txt");
      if (level == 1) m.tail = 25;
      m.ext.push_back({0x44, utf16(u"\u65e5\u672c.txt")});
      m.ext.push_back({0x45, utf16(u"\u30c7\u30a3\uffff\U0001F600dir")});
      m.ext.push_back({0x02, kit::ToBytes("__\xff"
                                          "dir")});
      m.headerCrc = level >= 2;
      members.push_back(m);
    }
    Write(dir, "utf16.lzh", kit::Build(members));
  }

  // Level-3 headers with Unix extended headers; PMarc members.
  {
    Member a = kit::Compressed("-lh7-", kit::EncodeLh5Family(text, 16), text, 3, "level3");
    a.ext.push_back({0x50, {0xA4, 0x81}});
    a.ext.push_back({0x51, {1, 0, 2, 0}});
    a.ext.push_back({0x54, {0, 0x5E, 0xD0, 0xB2}});
    Member b = kit::Stored("pm.txt", "PMarc stored member", 0);
    b.method = "-pm0-";
    Member c = kit::Stored("pm2.txt", "not decoded", 2);
    c.method = "-pm2-";
    Write(dir, "level3-pmarc.lzh", kit::Build({a, b, c}));
  }

  // Every fact a header can hold: comments (0x3F and Amiga's in a level-0
  // name), Windows times, Unix modes, owners and their names, a level-0
  // Unix tail, links and directories; and headers longer than the I/O
  // buffer: a long extended header, and a level-1 chain of many short ones.
  {
    Member facts = kit::Stored("facts.txt", "facts", 2);
    facts.ext = {kit::Comment("a comment"), kit::WindowsTimes(1, 2, 3),  kit::UnixMode(0100644),
                 kit::UnixOwner(20, 501),   kit::UnixGroupName("staff"), kit::UnixUserName("alice"),
                 kit::UnixTime(1600000000)};
    Member tail = kit::Stored("tail.txt", "unix tail", 0);
    tail.tail = 34;
    Member amiga = kit::Stored(std::string("amiga.txt\0its comment", 21), "amiga", 0);
    Member directory = kit::Stored("", "", 2);
    directory.method = "-lhd-";
    directory.noLevel2Name = true;
    directory.ext = {kit::Directory("a/b"), kit::UnixMode(040755)};
    Write(dir, "facts.lzh",
          kit::Build({facts, tail, amiga, directory, kit::Symlink("a/link", "../t", 2),
                      kit::Symlink("link0", "t", 0), kit::Symlink("link1", "t", 1)}));
    Member longExt = kit::Stored("long.txt", "long header", 2);
    longExt.ext = {{0x53, Bytes(12000, 'u')}};
    Member chain = kit::Stored("chain.txt", "many extended headers", 1);
    for (int i = 0; i < 3000; ++i) chain.ext.push_back({0x7E, {}});
    Write(dir, "long-headers.lzh", kit::Build({longExt, chain}));
  }

  // Self-extracting programs: a stub of other bytes, and LhASFX's Amiga
  // layout with a usage archive in front of the payload.
  {
    Bytes stub(3000, 0x90);
    stub[0] = 'M';
    stub[1] = 'Z';
    Bytes payload =
        kit::Build({Mac("-lh5-", small, 1, 2),
                    kit::Compressed("-lh6-", kit::EncodeLh5Family(text, 15), text, 2, "s")});
    Bytes sfx = stub;
    sfx.insert(sfx.end(), payload.begin(), payload.end());
    Write(dir, "sfx.exe", sfx);
    Bytes usage = kit::Build({kit::Stored("usage.txt", "run me", 0)});
    Write(dir, "sfx-amiga", kit::AmigaHunkSfx(usage, payload, 800));
  }
  return 0;
}
