// SPDX-License-Identifier: MIT
// Member names as lzhview shows and writes them: Shift-JIS split only
// between characters (trail bytes 0x5C are not separators) and decoded to
// UTF-8, valid UTF-8 kept, --names overriding the guess (raw bytes split as
// the guess would), undecodable bytes as visible %XX escapes, invisible
// separators escaped; the JSON name in UTF-8 with '/' and the stored
// bytes in name_hex; the text listing aligned by display width.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive_builder.h"
#include "lzhview_runner.h"

namespace {

using hosttest::Lzhview;
using hosttest::Result;

using hosttest::Hex;

// A member with the stored name bytes at the given header level; at level
// 2 the directory part goes in a directory header (0xFF between
// components), as archivers write it.
// With os, the header stores that OS identifier (at level 0 in a tail that
// holds one).
kit::Member Named(const std::string &stored, int level, const std::string &content = "data",
                  uint8_t os = 0) {
  size_t cut = std::string::npos;
  if (level == 2) {
    // The last separator that starts a character (never a trail byte).
    for (size_t i = 0; i < stored.size(); ++i) {
      auto b = static_cast<uint8_t>(stored[i]);
      if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))
        ++i;
      else if (b == '\\')
        cut = i;
    }
  }
  kit::Member m =
      kit::Stored(cut == std::string::npos ? stored : stored.substr(cut + 1), content, level);
  if (os) {
    m.os = os;
    if (level == 0) m.tail = 23;
  }
  if (cut != std::string::npos) {
    kit::Bytes dir = kit::ToBytes(stored.substr(0, cut + 1));
    for (auto &b : dir)
      if (b == '\\') b = 0xFF;
    m.ext.push_back({0x02, dir});
  }
  return m;
}

// The files and directories that a member extracted as path leaves.
std::vector<std::string> TreeOf(const std::string &path) {
  std::vector<std::string> tree;
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
    tree.push_back(path.substr(0, slash + 1));
  tree.push_back(path);
  return tree;
}

TEST(Names, ShiftJisIsSplitBetweenCharactersAndWrittenAsUtf8) {
  struct Case {
    const char *what;
    std::string stored;  // the name's bytes in the header ('\' between components)
    int level;
    const char *names;   // --names, or null for the guess
    std::string listed;  // in the text listing
    std::string json;    // the JSON name ("" when the same as listed)
    std::string file;    // where it lands under the extraction directory ("" refused)
    uint8_t os = 0;      // the OS identifier stored ('U': UTF-8 names, as a Unix archiver
                         // writes them), 0 none
  } cases[] = {
    {"trail byte 0x5C inside 表", "\x95\x5c.txt", 0, nullptr, "表.txt", "", "表.txt"},
    {"trail bytes 0x5C in ソ能十予", "\x83\x5c\x94\x5c\x8f\x5c\x97\x5c.txt", 1, nullptr,
     "ソ能十予.txt", "", "ソ能十予.txt"},
    {"a directory, then a name with 0x5C", "\x83\x5c\x83\x74\x83\x67\\\x95\x5c.txt", 0, nullptr,
     "ソフト/表.txt", "", "ソフト/表.txt"},
    {"level 2 directory header", "\x83\x5c\x83\x74\x83\x67\\\x8a\xbf\x8e\x9a\\\x95\x5c.txt", 2,
     nullptr, "ソフト/漢字/表.txt", "", "ソフト/漢字/表.txt"},
    {"half-width katakana", "\xb1\xb2\xb3.txt", 0, nullptr, "ｱｲｳ.txt", "", "ｱｲｳ.txt"},
    {"valid UTF-8 stays", "日本語\\ファイル.txt", 1, nullptr, "日本語/ファイル.txt", "",
     "日本語/ファイル.txt", 'U'},
    // Bytes that are no CP932 character, read as CP932 (the guess takes
    // them as CP437).
    {"unassigned double byte", "\x85\x40.txt", 0, "cp932", "%85%40.txt", "", "%85%40.txt"},
    {"lead byte at the end", "ab\x81", 0, "cp932", "ab%81", "", "ab%81"},
    {"lead byte before a byte that cannot trail", "\x81 x", 0, "cp932", "%81 x", "", "%81 x"},
    {"bytes that no CP932 character starts with", "\x80\xa0\xfd.txt", 0, "cp932", "%80%A0%FD.txt",
     "", "%80%A0%FD.txt"},
    {"--names=cp932 on bytes that are valid UTF-8", "\xc3\xa9.txt", 0, "cp932", "ﾃｩ.txt", "",
     "ﾃｩ.txt"},
    {"the guess on the same bytes", "\xc3\xa9.txt", 0, nullptr, "é.txt", "", "é.txt", 'U'},
    {"--names=latin1", "\xc3\xa9.txt", 0, "latin1", "Ã©.txt", "", "Ã©.txt"},
    {"--names=utf8 splits at every 0x5C and escapes the rest", "\x95\x5c.txt", 0, "utf8",
     "%95/.txt", "", "%95/.txt"},
    {"--names=latin1 on Shift-JIS gives a C1 control: refused", "\x95\x5c.txt", 0, "latin1",
     "\\u0095/.txt", "\\u0095/.txt", ""},
    {"zero width space escaped", "a\u200bb.txt", 0, nullptr, "a\\u200bb.txt", "", "a\u200bb.txt",
     'U'},
    {"line separator escaped", "a\u2028b.txt", 1, nullptr, "a\\u2028b.txt", "", "a\u2028b.txt",
     'U'},
    {"paragraph separator escaped", "a\u2029b.txt", 2, nullptr, "a\\u2029b.txt", "", "a\u2029b.txt",
     'U'},
    {"byte order mark escaped", "\ufeffa.txt", 0, nullptr, "\\ufeffa.txt", "", "\ufeffa.txt", 'U'},
#if !defined(_WIN32)  // on Windows the raw bytes go through the system's code page
    {"--names=raw splits valid UTF-8 at every separator", "日本語\\ファイル.txt", 0, "raw",
     "日本語/ファイル.txt", "", "日本語/ファイル.txt", 'U'},
    {"--names=raw keeps the bytes, trail byte 0x5C and all", "\x95\x5c.txt", 0, "raw",
     "\\x95\\.txt", "\\u0095\\\\.txt", "\x95\x5c.txt"},
    {"--names=raw still splits a Shift-JIS name between characters",
     "\x83\x5c\x83\x74\x83\x67\\\x95\x5c.txt", 0, "raw", "\\x83\\\\x83t\\x83g/\\x95\\.txt",
     "\\u0083\\\\\\u0083t\\u0083g/\\u0095\\\\.txt", "\x83\x5c\x83\x74\x83\x67/\x95\x5c.txt"},
#endif
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::TempDir dir;
    std::string archive =
        hosttest::WriteArchive(dir / "names.lzh", {Named(c.stored, c.level, "data", c.os)});
    std::vector<std::string> options;
    if (c.names) options.push_back(std::string("--names=") + c.names);
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.begin(), options.begin(), options.end());
      return args;
    };

    Result text = Lzhview(with({"list", archive}));
    EXPECT_EQ(text.status, 0) << text.err;
    auto lines = hosttest::Lines(text.out);
    ASSERT_EQ(lines.size(), 3u) << text.out;
    EXPECT_EQ(lines[1].substr(0, c.listed.size() + 1), c.listed + " ") << text.out;

    Result json = Lzhview(with({"list", "--json", archive}));
    EXPECT_EQ(json.status, 0) << json.err;
    std::string name = c.json.empty() ? c.listed : c.json;
    EXPECT_NE(json.out.find("\"name\": \"" + name + "\""), std::string::npos) << json.out;
    // name_hex: the bytes as the module lists them (a directory header's
    // separators as '\').
    EXPECT_NE(json.out.find("\"name_hex\": \"" + Hex(c.stored) + "\""), std::string::npos)
        << json.out;

    Result x = Lzhview(with({"extract", "-C", hosttest::Utf8(dir / "out"), archive}));
    if (c.file.empty()) {
      EXPECT_EQ(x.status, 1);
      EXPECT_NE(x.err.find("refused"), std::string::npos) << x.err;
      EXPECT_TRUE(hosttest::Tree(dir / "out").empty());
    } else {
      EXPECT_EQ(x.status, 0) << x.err;
      // Tree shows a '\' inside a name as '/' (a file "a\b" is "a/b", a
      // directory is "a/" with its own line).
      std::vector<std::string> tree = TreeOf(c.file);
      for (std::string &t : tree) std::replace(t.begin(), t.end(), '\\', '/');
      EXPECT_EQ(hosttest::Tree(dir / "out"), tree);
      EXPECT_EQ(hosttest::ReadText(dir / ("out/" + c.file)), "data");
      EXPECT_EQ(x.out, "x " + c.listed + "  4\n");  // the printable form
    }
  }
}

TEST(Names, MembersAreChosenByTheirListedPathOrTheirBytes) {
  hosttest::TempDir dir;
  std::string archive = hosttest::WriteArchive(
      dir / "choose.lzh", {Named("\x83\x5c\x83\x74\x83\x67\\\x95\x5c.txt", 0, "first"),
                           Named("\x95\x5c\x83\x5c.txt", 0, "second")});
  struct Case {
    const char *what;
    std::string member;
    std::string printed;
  } cases[] = {
    {"listed path", "ソフト/表.txt", "first"},
    {"listed path with '\\'", "ソフト\\表.txt", "first"},
#if !defined(_WIN32)  // a Windows command line is UTF-16: no Shift-JIS bytes
    {"the stored bytes", "\x95\x5c\x83\x5c.txt", "second"},
#endif
    {"number", "1", "second"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Lzhview({"print", archive, c.member});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
  }
  Result none = Lzhview({"print", archive, "表.txt"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no member matched 表.txt"), std::string::npos) << none.err;
}

// Columns a test name takes: two for the CJK and fullwidth characters
// used here, one for the rest (half-width katakana included).
size_t Columns(const std::string &text) {
  size_t columns = 0;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<uint8_t>(text[i]);
    size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? b : b & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    columns += (cp >= 0x3000 && cp <= 0x9FFF) || (cp >= 0xFF01 && cp <= 0xFF60) ? 2 : 1;
    i += n;
  }
  return columns;
}

TEST(Names, TheListingIsAlignedByDisplayWidth) {
  hosttest::TempDir dir;
  std::string archive = hosttest::WriteArchive(
      dir / "wide.lzh", {Named("\x95\x5c.txt", 0, std::string(7, 'a')),
                         Named("plain-ascii-name.txt", 0, std::string(12345, 'b')),
                         Named("\x83\x5c\x83\x74\x83\x67\\\x8a\xbf\x8e\x9a.txt", 2, "c"),
                         Named("\xb1\xb2\xb3\xb4\xb5.txt", 1, std::string(300, 'd'))});
  Result r = Lzhview({"list", archive});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = hosttest::Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  // Where each row's size ends (sizes are right-aligned), in columns.
  std::vector<size_t> ends;
  for (size_t i = 0; i < 5; ++i) {
    const std::string &line = lines[i];
    size_t date = line.find(i == 0 ? "  Modified" : "  2020-");
    ASSERT_NE(date, std::string::npos) << line;
    ends.push_back(Columns(line.substr(0, date)));
  }
  for (size_t e : ends) EXPECT_EQ(e, ends[0]) << r.out;
}

// Names that a Windows tool stored in UTF-16 (extended headers 0x44 and
// 0x45) beside an ANSI name of '_' for each character it could not hold:
// lzhview lists and writes the UTF-16 names, in UTF-8 on every platform
// (name_hex too holds the UTF-8 bytes, as the module lists them).
TEST(Names, Utf16NamesAreListedAndWritten) {
  auto utf16 = [](const std::u16string &text) {
    kit::Bytes out;
    for (char16_t u : text) {
      const uint16_t v = u == u'/' ? 0xFFFF : static_cast<uint16_t>(u);
      out.push_back(static_cast<uint8_t>(v & 0xFF));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
  };
  kit::Member m = Named("______\\______.txt", 2, "umlauts");
  m.ext.push_back({0x45, utf16(u"ÜÖÄüöä/")});
  m.ext.push_back({0x44, utf16(u"äöüÄÖÜ.txt")});
  hosttest::TempDir dir;
  const std::string archive = hosttest::WriteArchive(dir / "utf16.lzh", {m});
  const Result json = Lzhview({"list", "--json", archive});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"name\": \"ÜÖÄüöä/äöüÄÖÜ.txt\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"name_hex\": \"" + Hex("ÜÖÄüöä\\äöüÄÖÜ.txt") + "\""), std::string::npos)
      << json.out;
  const Result x = Lzhview({"extract", "-C", hosttest::Utf8(dir / "out"), archive});
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(hosttest::Tree(dir / "out"), TreeOf("ÜÖÄüöä/äöüÄÖÜ.txt"));
  EXPECT_EQ(hosttest::ReadText(dir / "out/ÜÖÄüöä/äöüÄÖÜ.txt"), "umlauts");
}

}  // namespace
