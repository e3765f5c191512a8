// SPDX-License-Identifier: MIT
#include "archive_builder.h"

#include <algorithm>
#include <stdexcept>

namespace kit {
namespace {

// Stores the low 16 bits with the low byte first, so 0x1234 becomes 34 12. Higher bits of v are
// dropped without an error.
void Put16(Bytes &b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes &b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Writes exactly five bytes, filling a short name with spaces and cutting a long one, so the
// fields after it keep their offsets.
void PutMethod(Bytes &b, const std::string &m) {
  for (int i = 0; i < 5; ++i)
    b.push_back(i < static_cast<int>(m.size()) ? static_cast<uint8_t>(m[i]) : ' ');
}

// The extended headers, each followed by the size of the next (2 bytes, or
// 4 at level 3); the size of the first is returned through first.
Bytes Chain(const std::vector<ExtHeader> &ext, uint32_t *first, int sizeWidth = 2) {
  Bytes out;
  // A size counts the type byte, the data and the next-size field that ends the header: two data
  // bytes make 2 + 1 + 2 = 5, or 7 with 4-byte sizes.
  auto size = [&](size_t i) { return static_cast<uint32_t>(ext[i].data.size() + 1 + sizeWidth); };
  *first = ext.empty() ? 0 : size(0);
  for (size_t i = 0; i < ext.size(); ++i) {
    out.push_back(ext[i].type);
    out.insert(out.end(), ext[i].data.begin(), ext[i].data.end());
    // The last header gets a next size of 0, which ends the chain.
    uint32_t next = i + 1 < ext.size() ? size(i + 1) : 0;
    if (sizeWidth == 4)
      Put32(out, next);
    else
      Put16(out, next);
  }
  return out;
}

}  // namespace

Bytes ToBytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

namespace {

// Low byte first; bytes must not exceed 8, the width of v.
Bytes Le(uint64_t v, int bytes) {
  Bytes out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

}  // namespace

ExtHeader Comment(const std::string &text) { return {0x3F, ToBytes(text)}; }
// The three times are stored as 8 bytes each in the order of the parameters, 24 bytes in all.
ExtHeader WindowsTimes(uint64_t created, uint64_t modified, uint64_t accessed) {
  Bytes data = Le(created, 8);
  for (uint64_t t : {modified, accessed}) {
    Bytes b = Le(t, 8);
    data.insert(data.end(), b.begin(), b.end());
  }
  return {0x41, data};
}
ExtHeader UnixMode(uint16_t mode) { return {0x50, Le(mode, 2)}; }
// The group comes before the user in the stored data.
ExtHeader UnixOwner(uint16_t gid, uint16_t uid) {
  Bytes data = Le(gid, 2);
  data.push_back(static_cast<uint8_t>(uid));
  data.push_back(static_cast<uint8_t>(uid >> 8));
  return {0x51, data};
}
ExtHeader UnixGroupName(const std::string &name) { return {0x52, ToBytes(name)}; }
ExtHeader UnixUserName(const std::string &name) { return {0x53, ToBytes(name)}; }
ExtHeader UnixTime(uint32_t t) { return {0x54, Le(t, 4)}; }
// Ends each component with 0xFF in place of '/', the last one included: "a/b" gives 'a' FF 'b' FF.
// A trailing '/' adds no empty component, and an empty path gives empty data.
ExtHeader Directory(const std::string &path) {
  Bytes data;
  size_t begin = 0;
  while (begin < path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    data.insert(data.end(), path.begin() + static_cast<long>(begin),
                path.begin() + static_cast<long>(end));
    data.push_back(0xFF);
    begin = end + 1;
  }
  return {0x02, data};
}

Member Symlink(const std::string &name, const std::string &target, int level) {
  // Octal file mode: 0120000 marks a symbolic link, 0777 is its permissions.
  constexpr uint16_t kLinkMode = 0120777;
  Member m;
  m.level = level;
  m.method = "-lhd-";
  m.os = 'U';
  const std::string path = name + "|" + target;
  if (level >= 2) {
    const size_t slash = path.rfind('/');
    m.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash != std::string::npos) m.ext.push_back(Directory(path.substr(0, slash)));
    m.ext.push_back(UnixMode(kLinkMode));
  } else if (level == 1) {
    m.name = path;
    // Of the two fixed tails used here, only the one of 25 holds the size of the first extended
    // header, without which the mode header could not be reached.
    m.tail = 25;
    m.ext.push_back(UnixMode(kLinkMode));
  } else {
    m.name = path;
    m.tail = 34;
    // Level 0 has no extended headers here, so the mode goes into the field that the tail of 34
    // provides.
    m.unixMode = kLinkMode;
  }
  return m;
}

// CRC-16 with the reflected polynomial 0xA001, starting from 0 and with no final inversion. Empty
// data gives 0 and the single byte 0x01 gives 0xC0C1.
uint16_t Crc16(const Bytes &data) {
  uint16_t crc = 0;
  for (uint8_t byte : data) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i)
      crc =
          (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// Builds the header alone; Build adds the data. A negative size or CRC in the member means "work
// it out from m.data", while any other value is written as given, so a fixture can state sizes and
// CRCs that disagree with its data.
Bytes Header(const Member &m) {
  // Only the low 32 bits are kept: 0x100000010 is written as 16.
  const uint32_t usize = m.uncompressedSize < 0 ? static_cast<uint32_t>(m.data.size())
                                                : static_cast<uint32_t>(m.uncompressedSize);
  const uint16_t crc = m.crc < 0 ? Crc16(m.data) : static_cast<uint16_t>(m.crc);
  Bytes h;
  if (m.level == 2 || m.level == 3) {
    const bool level3 = m.level == 3;
    std::vector<ExtHeader> ext;
    // The CRC header must come first in the chain, because its two bytes are later filled in at a
    // fixed distance from the chain's start. They are zero until then.
    if (m.headerCrc) ext.push_back({0x00, {0, 0}});
    if (!m.noLevel2Name) ext.push_back({0x01, ToBytes(m.name)});
    ext.insert(ext.end(), m.ext.begin(), m.ext.end());
    uint32_t first = 0;
    Bytes chain = Chain(ext, &first, level3 ? 4 : 2);
    Put16(h, level3 ? 4 : 0);  // level 2: the total size, filled below
    PutMethod(h, m.method);
    Put32(h, m.compressedSize < 0 ? static_cast<uint32_t>(m.data.size())
                                  : static_cast<uint32_t>(m.compressedSize));
    Put32(h, usize);
    Put32(h, m.unixTime);
    h.push_back(m.attribute);
    h.push_back(static_cast<uint8_t>(m.level));
    Put16(h, crc);
    h.push_back(m.os);
    if (level3) {
      Put32(h, 0);  // the total size, filled below
      Put32(h, first);
    } else {
      Put16(h, first);
    }
    // The chain starts here: at 26 for level 2 and at 32 for level 3.
    const size_t fixed = h.size();
    h.insert(h.end(), chain.begin(), chain.end());
    h.insert(h.end(), m.padding.begin(), m.padding.end());
    // The total counts the fixed part, the chain and the padding. A totalDelta other than 0 makes
    // the stated total differ from the bytes really written: -2 states two too few.
    const uint32_t total = static_cast<uint32_t>(static_cast<int64_t>(h.size()) + m.totalDelta);
    if (level3) {
      for (int i = 0; i < 4; ++i) h[24 + i] = static_cast<uint8_t>(total >> (8 * i));
    } else {
      h[0] = static_cast<uint8_t>(total);
      h[1] = static_cast<uint8_t>(total >> 8);
    }
    // This has to be the last step: the CRC covers the finished total and the padding, with its
    // own two bytes still zero. Those bytes follow the type byte, hence fixed + 1 and fixed + 2.
    if (m.headerCrc) {
      const uint16_t headerCrc = Crc16(h);
      h[fixed + 1] = static_cast<uint8_t>(headerCrc);
      h[fixed + 2] = static_cast<uint8_t>(headerCrc >> 8);
    }
    return h;
  }
  uint32_t first = 0;
  Bytes chain = Chain(m.ext, &first);
  // Places for the header size and the checksum, both set once the tail is written.
  h.push_back(0);
  h.push_back(0);
  PutMethod(h, m.method);
  // Unlike at levels 2 and 3, the compressed size here includes the extended headers: 9 data bytes
  // and a chain of 19 give 28.
  Put32(h, m.compressedSize < 0 ? static_cast<uint32_t>(m.data.size() + chain.size())
                                : static_cast<uint32_t>(m.compressedSize));
  Put32(h, usize);
  Put16(h, m.dosTime);
  Put16(h, m.dosDate);
  h.push_back(m.attribute);
  h.push_back(static_cast<uint8_t>(m.level));
  h.push_back(static_cast<uint8_t>(m.name.size()));
  h.insert(h.end(), m.name.begin(), m.name.end());
  // The tail is the header size less the name length. The fields from the method to the name
  // length take 20 bytes, so 20 means nothing follows the name, 22 adds the CRC and 23 the OS
  // identifier. A level-1 member with extended headers needs 25 or at least 35, as the other tails
  // do not write the first size.
  switch (m.tail) {
    case 20: break;
    case 22: Put16(h, crc); break;
    case 23:
      Put16(h, crc);
      h.push_back(m.os);
      break;
    case 25:
      Put16(h, crc);
      h.push_back(m.os);
      Put16(h, first);
      break;
    case 34:
      Put16(h, crc);
      h.push_back(m.os);
      h.push_back(0);  // extension version
      Put32(h, m.unixTime);
      Put16(h, m.unixMode);
      Put16(h, m.unixUid);
      Put16(h, m.unixGid);
      break;
    default:
      if (m.tail < 35) throw std::invalid_argument("tail");
      Put16(h, crc);
      h.push_back(m.os);
      // The filler makes up the stated length: a tail of 38 gets 15 bytes at level 0, but 13 at
      // level 1, where the first size takes the last two.
      h.insert(h.end(), static_cast<size_t>(m.tail - 23 - (m.level == 1 ? 2 : 0)), m.tailFill);
      if (m.level == 1) Put16(h, first);
      break;
  }
  // The size leaves out these first two bytes and the chain, so it is taken before the chain is
  // appended. It is a single byte: name length plus tail must not exceed 255.
  h[0] = static_cast<uint8_t>(h.size() - 2);
  uint32_t sum = 0;
  for (size_t i = 2; i < h.size(); ++i) sum += h[i];
  h[1] = static_cast<uint8_t>(sum);
  h.insert(h.end(), chain.begin(), chain.end());
  return h;
}

// Without the end mark a caller can append further bytes as the next member. The data is written
// whole, whatever sizes its header states.
Bytes Build(const std::vector<Member> &members, bool endMark) {
  Bytes out;
  for (const Member &m : members) {
    Bytes h = Header(m);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), m.data.begin(), m.data.end());
  }
  if (endMark) out.push_back(0);
  return out;
}

// Recomputes the checksum of a level-0 or level-1 header at offset after a test has changed it.
// The size byte is read from the header, so it must be right already and the header must lie
// wholly inside a.
void FixChecksum(Bytes &a, size_t offset) {
  uint32_t sum = 0;
  for (size_t i = offset + 2; i < offset + 2 + a[offset]; ++i) sum += a[i];
  a[offset + 1] = static_cast<uint8_t>(sum);
}

Member Stored(const std::string &name, const std::string &content, int level) {
  Member m;
  m.level = level;
  m.name = name;
  m.data = ToBytes(content);
  if (level == 1) m.tail = 25;
  return m;
}

// Size and CRC are set from the original here, since Header would otherwise derive them from the
// packed bytes.
Member Compressed(const std::string &method, const Bytes &packed, const Bytes &original, int level,
                  const std::string &name) {
  Member m;
  m.level = level;
  m.method = method;
  m.name = name;
  m.data = packed;
  m.uncompressedSize = static_cast<int64_t>(original.size());
  m.crc = Crc16(original);
  if (level == 1) m.tail = 25;
  return m;
}

Bytes FirstMemberData(const Bytes &archive) {
  // The compressed size ends at byte 10, so 11 bytes are the least that can be read. The level
  // byte itself is not checked.
  if (archive.size() < 11) throw std::runtime_error("not a level-2 archive");
  const size_t header = archive[0] | (archive[1] << 8);
  const uint32_t packed = archive[7] | (archive[8] << 8) | (archive[9] << 16) |
                          (static_cast<uint32_t>(archive[10]) << 24);
  if (header + packed > archive.size()) throw std::runtime_error("member data cut short");
  return Bytes(archive.begin() + static_cast<long>(header),
               archive.begin() + static_cast<long>(header + packed));
}

// Lays out a 128-byte header, then the optional secondary header, the data fork and the resource
// fork, each padded to 128 bytes. The name must fit in 63 bytes, because the type and creator are
// written from offset 65.
Bytes MacBinary(const std::string &name, const Bytes &data, const Bytes &resource, int version,
                uint16_t secondary) {
  Bytes out(128, 0);
  out[1] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), out.begin() + 2);
  const char *typeCreator = "TEXTttxt";
  std::copy(typeCreator, typeCreator + 8, out.begin() + 65);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  put32(83, static_cast<uint32_t>(data.size()));
  put32(87, static_cast<uint32_t>(resource.size()));
  put32(91, 0xB5000000u);  // creation and modification dates
  put32(95, 0xB5000000u);
  if (version >= 2) {
    if (version == 3) {
      const char *signature = "mBIN";
      std::copy(signature, signature + 4, out.begin() + 102);
    }
    out[120] = static_cast<uint8_t>(secondary >> 8);
    out[121] = static_cast<uint8_t>(secondary);
    out[122] = static_cast<uint8_t>(version == 3 ? 130 : 129);
    out[123] = 129;
    // Covers bytes 0 to 123, so every header field must be set before this point. Bits shifted
    // above the low 16 never affect the test of 0x8000 and are dropped when the two bytes are
    // stored.
    uint32_t crc = 0;
    for (size_t i = 0; i < 124; ++i) {
      crc ^= static_cast<uint32_t>(out[i]) << 8;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    out[124] = static_cast<uint8_t>(crc >> 8);
    out[125] = static_cast<uint8_t>(crc);
  }
  auto padded = [&](const Bytes &fork) {
    out.insert(out.end(), fork.begin(), fork.end());
    // Rounding the whole output works because everything before the fork already ends on a
    // multiple of 128: a 130-byte fork takes 256 bytes, a 128-byte one stays as it is and an empty
    // one adds nothing.
    out.resize((out.size() + 127) / 128 * 128, 0);
  };
  if (version >= 2 && secondary) padded(Bytes(secondary, 0x53));
  padded(data);
  padded(resource);
  return out;
}

Bytes AmigaHunkSfx(const Bytes &usageArchive, const Bytes &payload, size_t codeBytes) {
  Bytes out;
  auto put = [&out](uint32_t v) {  // a big-endian long word, as the 68000 has it
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  };
  // Overwrites a long word already in place, for values known only after later parts are laid out.
  auto set = [&out](size_t at, uint32_t v) {
    for (int shift = 24, i = 0; shift >= 0; shift -= 8, ++i)
      out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> shift);
  };
  // The code size is rounded up to long words, plus the five fixed ones at the hunk's start: 10
  // bytes give 3 + 5 = 8, and the filler loop writes the other 3.
  const uint32_t longs = static_cast<uint32_t>((codeBytes + 3) / 4) + 5;
  const uint32_t bssLongs = 64;
  put(0x3F3);  // HUNK_HEADER
  put(0);      // no resident library names
  put(2);      // two hunks, numbered 0 to 1: the code and its BSS
  put(0);
  put(1);
  put(longs);
  put(bssLongs);
  put(0x3E9);  // HUNK_CODE
  put(longs);
  put(0x6000001A);  // BRA over the stub's data
  put(0x0000ABCD);
  put(0x53465821);  // "SFX!"
  put(0x00000100);
  const size_t codeOffset = out.size();
  put(0);                                                // the payload's file offset, set below
  for (uint32_t i = 5; i < longs; ++i) put(0x4E714E71);  // NOP NOP
  put(0x3F2);                                            // HUNK_END
  put(0x3EB);                                            // HUNK_BSS
  put(bssLongs);
  put(0x3F2);
  // HUNK_OVERLAY: the table's size, then 1, the payload's offset, 0 and
  // 0x00010002; then the overlay's data: the usage text's archive, one pad
  // byte, and the payload.
  put(0x3F5);
  put(4);
  put(1);
  const size_t tableOffset = out.size();
  put(0);
  put(0);
  put(0x00010002);
  // Counted from the start of the file, and worked out before the usage archive is appended; the 1
  // is the pad byte. The same offset goes into the code and the overlay table.
  const uint32_t payloadAt = static_cast<uint32_t>(out.size() + usageArchive.size() + 1);
  set(codeOffset, payloadAt);
  set(tableOffset, payloadAt);
  out.insert(out.end(), usageArchive.begin(), usageArchive.end());
  out.push_back(0);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace kit
