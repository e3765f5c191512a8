// SPDX-License-Identifier: MIT
// Member names in the character set of the system that stored them, by the
// header's OS identifier, each set taken only when the whole name is valid
// in it: Amiga ISO-8859-1; Mac OS CP932, else Mac Roman; Unix UTF-8, else
// CP932, else EUC-JP; MS-DOS, Windows, OS/2, Human68K and the rest CP932,
// else CP437.  --encoding (or --names) overrides the guess.  The same names
// are listed, shown in JSON (with the stored bytes in name_hex and the set
// in name_encoding) and written on every platform.
#include <gtest/gtest.h>

#include "archive_builder.h"
#include "lzhview_runner.h"

namespace {

using hosttest::Lzhview;
using hosttest::Result;

using hosttest::Hex;

// A member of the stored name at the level, with the OS identifier in its
// header (a level-1 tail that holds one; at level 2 the directory part in
// a directory header).
kit::Member Named(const std::string &stored, uint8_t os, int level) {
  std::string name = stored, directory;
  if (level == 2 && stored.rfind('\\') != std::string::npos) {
    directory = stored.substr(0, stored.rfind('\\') + 1);
    name = stored.substr(directory.size());
  }
  kit::Member m = kit::Stored(name, "data", level);
  m.os = os;
  if (!directory.empty()) {
    kit::Bytes dir = kit::ToBytes(directory);
    for (auto &b : dir)
      if (b == '\\') b = 0xFF;
    m.ext.push_back({0x02, dir});
  }
  return m;
}

TEST(Encodings, NamesAreReadInTheSetOfTheSystemThatStoredThem) {
  struct Case {
    const char *what;
    std::string stored;  // the name's bytes ('\' between components)
    uint8_t os;
    int level;
    const char *option;    // --encoding=... or --names=..., or null for the guess
    std::string listed;    // in the listing, the JSON and the file written
    const char *encoding;  // name_encoding
  } cases[] = {
      {"Amiga: ISO-8859-1",
       "Gr\xfc\xdf"
       "e.txt",
       'A', 1, nullptr, "Grüße.txt", "ISO-8859-1"},
      {"MS-DOS: CP437 where the name is no CP932", "Caf\x82.txt", 'M', 1, nullptr, "Café.txt",
       "CP437"},
      {"MS-DOS: CP932 where the whole name is CP932", "\x95\x5c.txt", 'M', 1, nullptr, "表.txt",
       "CP932"},
      {"MS-DOS, level 2: CP437 in every component", "Caf\x82\\Men\x81.txt", 'M', 2, nullptr,
       "Café/Menü.txt", "CP437"},
      {"Windows NT: CP437", "Men\x81.txt", 'W', 1, nullptr, "Menü.txt", "CP437"},
      {"Windows 95: CP932", "\x83\x5c\x83\x74\x83\x67\\\x95\x5c.txt", 'w', 1, nullptr,
       "ソフト/表.txt", "CP932"},
      {"OS/2: CP437", "Caf\x82.txt", '2', 1, nullptr, "Café.txt", "CP437"},
      {"Human68K: CP932", "\x95\x5c.txt", 'H', 1, nullptr, "表.txt", "CP932"},
      {"a system lzhview does not know: CP437", "Caf\x82.txt", 'Z', 1, nullptr, "Café.txt",
       "CP437"},
      {"Mac OS: Mac Roman where the name is no CP932", "R\x8esum\x8e.txt", 'm', 1, nullptr,
       "Résumé.txt", "Mac Roman"},
      {"Mac OS: CP932 where the whole name is CP932", "\x83\x7d\x83\x62\x83\x4e.txt", 'm', 1,
       nullptr, "マック.txt", "CP932"},
      {"Unix: UTF-8", "Grüße.txt", 'U', 1, nullptr, "Grüße.txt", "UTF-8"},
      {"Unix: CP932 where the name is no UTF-8", "\x95\x5c.txt", 'U', 1, nullptr, "表.txt",
       "CP932"},
      {"Unix: EUC-JP where the name is neither", "\xc6\xfc\xcb\xdc\xb8\xec.txt", 'U', 2, nullptr,
       "日本語.txt", "EUC-JP"},
      {"Unix: bytes of no set escaped, as EUC-JP", "\xff.txt", 'U', 1, nullptr, "%FF.txt",
       "EUC-JP"},
      {"Unix: EUC-JP that is valid CP932 too is taken as CP932", "\xa4\xa2.txt", 'U', 1, nullptr,
       "､｢.txt", "CP932"},
      {"--encoding=euc-jp reads it as EUC-JP", "\xa4\xa2.txt", 'U', 1, "--encoding=euc-jp",
       "あ.txt", "EUC-JP"},
      {"--encoding=cp437 on an Amiga name",
       "Gr\xfc\xdf"
       "e.txt",
       'A', 1, "--encoding=CP437", "Grⁿ▀e.txt", "CP437"},
      {"--names=macintosh, the same option", "R\x8esum\x8e.txt", 'M', 1, "--names=macintosh",
       "Résumé.txt", "Mac Roman"},
      {"--encoding of a set the system converts", "\xe1\xe2.txt", 'M', 1, "--encoding=ISO-8859-7",
       "αβ.txt", nullptr},
      {"--encoding=utf-8 escapes what is no UTF-8", "Caf\x82.txt", 'M', 1, "--encoding=utf-8",
       "Caf%82.txt", "UTF-8"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::TempDir dir;
    const std::string archive =
        hosttest::WriteArchive(dir / "names.lzh", {Named(c.stored, c.os, c.level)});
    auto with = [&](std::vector<std::string> args) {
      if (c.option) args.insert(args.begin(), c.option);
      return args;
    };
    const Result list = Lzhview(with({"list", archive}));
    EXPECT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> lines = hosttest::Lines(list.out);
    ASSERT_EQ(lines.size(), 3u) << list.out;
    EXPECT_EQ(lines[1].substr(0, c.listed.size() + 1), c.listed + " ") << list.out;

    const Result json = Lzhview(with({"list", "--json", archive}));
    EXPECT_NE(json.out.find("\"name\": \"" + c.listed + "\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"name_hex\": \"" + Hex(c.stored) + "\""), std::string::npos)
        << json.out;
    if (c.encoding) {
      EXPECT_NE(json.out.find(std::string("\"name_encoding\": \"") + c.encoding + "\""),
                std::string::npos)
          << json.out;
    }

    const Result x = Lzhview(with({"extract", "-C", hosttest::Utf8(dir / "out"), archive}));
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(hosttest::ReadText(dir / ("out/" + c.listed)), "data");
    // MEMBER arguments match the name as listed.
    const Result print = Lzhview(with({"print", archive, c.listed}));
    EXPECT_EQ(print.out, "data") << print.err;
  }
}

TEST(Encodings, AnEncodingThatDoesNotExistIsAUsageError) {
  hosttest::TempDir dir;
  const std::string archive = hosttest::WriteArchive(dir / "a.lzh", {kit::Stored("a", "a")});
  for (const char *option : {"--encoding=no-such-set", "--names=no-such-set", "--encoding="}) {
    SCOPED_TRACE(option);
    const Result r = Lzhview({option, "list", archive});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown name encoding"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
