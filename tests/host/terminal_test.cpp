// SPDX-License-Identifier: MIT
// What lzhview puts on a terminal: member names only in printable form
// (C0 and C1 controls and bidirectional controls escaped) in listings and in
// the progress bar's label, which shows the end of a long path; the bar
// redrawn at most about ten times a second; one "x name  size" line per
// extracted member unless -q.  Names with such controls are refused on
// extraction.  The terminal is a pseudo-terminal (Linux).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "archive_builder.h"
#include "lzhview_runner.h"

namespace {

using hosttest::Lzhview;
using hosttest::Result;

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

struct Hostile {
  const char *what;
  std::string name;   // as stored (valid UTF-8, by a Unix archiver)
  std::string shown;  // in listings and in the bar
  std::string json;   // in the JSON name
};

const std::vector<Hostile> &HostileNames() {
  static const std::vector<Hostile> names = {
      {"window title (OSC)", "\x1b]0;owned\x07.txt", "\\x1b]0;owned\\x07.txt",
       "\\u001b]0;owned\\u0007.txt"},
      {"clear screen and colour (CSI)", "\x1b[2J\x1b[31mred.txt", "\\x1b[2J\\x1b[31mred.txt",
       "\\u001b[2J\\u001b[31mred.txt"},
      {"C1 CSI",
       "\xc2\x9b"
       "31mcsi.txt",
       "\\u009b31mcsi.txt", "\\u009b31mcsi.txt"},
      {"C1 NEL", "next\xc2\x85line.txt", "next\\u0085line.txt", "next\\u0085line.txt"},
      {"right-to-left override",
       "\xe2\x80\xae"
       "txt.exe",
       "\\u202etxt.exe", "\\u202etxt.exe"},
      {"left-to-right isolate",
       "\xe2\x81\xa6"
       "iso.txt",
       "\\u2066iso.txt", "\\u2066iso.txt"},
      {"right-to-left mark", "rlm\xe2\x80\x8f.txt", "rlm\\u200f.txt", "rlm\\u200f.txt"},
  };
  return names;
}

// A member of the given name as a Unix archiver stores it (its UTF-8 name
// read as UTF-8).
kit::Member UnixMember(const std::string &name, const std::string &content) {
  kit::Member m = kit::Stored(name, content, 2);
  m.os = 'U';
  return m;
}

// Bytes that steer a terminal: ESC, BEL, C1 controls in UTF-8, the
// bidirectional controls.
bool Steers(const std::string &out) {
  for (size_t i = 0; i < out.size(); ++i) {
    auto b = static_cast<uint8_t>(out[i]);
    if (b == 0x1B || b == 0x07) return true;
    if (b == 0xC2 && i + 1 < out.size() && static_cast<uint8_t>(out[i + 1]) >= 0x80 &&
        static_cast<uint8_t>(out[i + 1]) <= 0x9F)
      return true;
    for (const char *bidi : {"\xe2\x80\xaa", "\xe2\x80\xab", "\xe2\x80\xac", "\xe2\x80\xad",
                             "\xe2\x80\xae", "\xe2\x81\xa6", "\xe2\x81\xa7", "\xe2\x81\xa8",
                             "\xe2\x81\xa9", "\xe2\x80\x8e", "\xe2\x80\x8f"})
      if (out.compare(i, 3, bidi) == 0) return true;
  }
  return false;
}

TEST(Terminal, ListingsEscapeControlsAndExtractionRefusesThem) {
  hosttest::TempDir dir;
  std::vector<kit::Member> members;
  for (const Hostile &h : HostileNames()) members.push_back(UnixMember(h.name, "x"));
  std::string archive = hosttest::WriteArchive(dir / "hostile.lzh", members);

  Result list = Lzhview({"list", archive});
  Result json = Lzhview({"list", "--json", archive});
  Result test = Lzhview({"test", archive});
  Result x = Lzhview({"extract", "-C", hosttest::Utf8(dir / "out"), archive});
  for (const Result *r : {&list, &json, &test, &x}) {
    EXPECT_FALSE(Steers(r->out)) << r->out;
    EXPECT_FALSE(Steers(r->err)) << r->err;
  }
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(test.status, 0);
  EXPECT_EQ(x.status, 1);
  auto errors = hosttest::Lines(x.err);
  EXPECT_EQ(errors.size(), HostileNames().size()) << x.err;
  for (size_t i = 0; i < HostileNames().size(); ++i) {
    const Hostile &h = HostileNames()[i];
    SCOPED_TRACE(h.what);
    EXPECT_TRUE(Has(list.out, "\n" + h.shown + " ")) << list.out;
    EXPECT_TRUE(Has(json.out, "\"name\": \"" + h.json + "\"")) << json.out;
    EXPECT_TRUE(Has(test.out, h.shown + " ")) << test.out;
    if (i < errors.size()) {
      EXPECT_TRUE(Has(errors[i], h.shown + ": refused: the name holds control characters"))
          << errors[i];
    }
  }
  EXPECT_TRUE(hosttest::Tree(dir / "out").empty());
}

TEST(Terminal, NoBarAndOneLinePerMemberWhenNotATerminal) {
  hosttest::TempDir dir;
  std::string archive = hosttest::WriteArchive(
      dir / "a.lzh", {kit::Stored("a.txt", std::string(100000, 'a')), kit::Stored("b/c.txt", "c")});
  Result x = Lzhview({"x", "-C", hosttest::Utf8(dir / "out"), archive});
  EXPECT_EQ(x.status, 0);
  EXPECT_EQ(x.out, "x a.txt  100000\nx b/c.txt  1\n");
  EXPECT_EQ(x.err, "");
  Result quiet = Lzhview({"x", "-q", "-f", "-C", hosttest::Utf8(dir / "out"), archive});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

#if !defined(_WIN32)

// The progress bar's drawings in what lzhview wrote: each starts after a
// carriage return and ends in "] NNN%".
std::vector<std::string> BarDrawings(const std::string &out) {
  std::vector<std::string> drawings;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find_first_of("\r\n", start);
    if (end == std::string::npos) end = out.size();
    std::string piece = out.substr(start, end - start);
    if (piece.size() >= 6 && piece.back() == '%' && Has(piece, "] ")) drawings.push_back(piece);
    start = end + 1;
  }
  return drawings;
}

// The lines a terminal shows after the output: carriage returns overwrite
// from the start of the line; trailing blanks dropped, empty lines too.
std::vector<std::string> Screen(const std::string &out) {
  std::vector<std::string> lines;
  std::string line;
  size_t column = 0;
  auto finish = [&]() {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    line.clear();
    column = 0;
  };
  for (char c : out) {
    if (c == '\n') {
      finish();
    } else if (c == '\r') {
      column = 0;
    } else {
      if (column < line.size())
        line[column] = c;
      else
        line += c;
      ++column;
    }
  }
  finish();
  return lines;
}

// What the label of a bar on a terminal of that width shows of an ASCII
// text: the text, or "..." and its end.
std::string TailOf(const std::string &text, int columns) {
  size_t width = columns > 37 ? static_cast<size_t>(columns) - 29 : 8;
  if (width > 50) width = 50;
  return text.size() <= width ? text : "..." + text.substr(text.size() - (width - 3));
}

TEST(Terminal, TheBarLabelIsPrintableAndShowsTheEndOfALongPath) {
  hosttest::TempDir dir;
  const std::string big(200000, 'z');  // reports after every 8 KiB
  std::vector<kit::Member> members;
  for (const Hostile &h : HostileNames()) members.push_back(UnixMember(h.name, big));
  const std::string head = "a-long-directory-name-at-the-start/";
  const std::string longPath = head + std::string(120, 'd') + "/the-end-of-the-path.txt";
  members.push_back(kit::Stored(longPath, big, 2));
  std::string archive = hosttest::WriteArchive(dir / "label.lzh", members);

  for (int columns : {80, 40}) {
    SCOPED_TRACE("columns " + std::to_string(columns));
    Result r = hosttest::LzhviewOnTerminal({"test", archive}, columns);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(Steers(r.out)) << r.out;
    std::vector<std::string> drawings = BarDrawings(r.out);
    for (const std::string &d : drawings) EXPECT_LT(d.size(), static_cast<size_t>(columns)) << d;
    for (const Hostile &h : HostileNames()) {
      SCOPED_TRACE(h.what);
      bool labelled = false;
      for (const std::string &d : drawings) labelled = labelled || Has(d, TailOf(h.shown, columns));
      EXPECT_TRUE(labelled) << r.out;
    }
    bool longShown = false;
    for (const std::string &d : drawings) {
      EXPECT_FALSE(Has(d, head)) << d;
      if (d.rfind(TailOf(longPath, columns), 0) == 0) longShown = true;
    }
    EXPECT_TRUE(longShown) << r.out;
  }
}

TEST(Terminal, TheBarRedrawsAtMostTenTimesASecond) {
  hosttest::TempDir dir;
  // 2048 reports of progress, 101 different percentages.
  std::string archive =
      hosttest::WriteArchive(dir / "big.lzh", {kit::Stored("big.bin", std::string(16 << 20, 'b'))});
  Result r = hosttest::LzhviewOnTerminal({"test", archive});
  EXPECT_EQ(r.status, 0) << r.out;
  size_t drawings = BarDrawings(r.out).size();
  EXPECT_GE(drawings, 1u);
  // The first report is drawn at once, then at most one drawing per tenth
  // of a second of the whole run.
  EXPECT_LE(drawings, 1 + static_cast<size_t>(std::ceil(r.seconds * 10)) + 1)
      << drawings << " drawings in " << r.seconds << " s";
}

TEST(Terminal, EachExtractedMemberLeavesOneLineUnlessQuiet) {
  hosttest::TempDir dir;
  std::string archive =
      hosttest::WriteArchive(dir / "a.lzh", {kit::Stored("first.bin", std::string(300000, 'f')),
                                             kit::Stored("sub/second.txt", "two"),
                                             kit::Stored("third.bin", std::string(200000, 't'))});
  Result r = hosttest::LzhviewOnTerminal({"x", "-C", hosttest::Utf8(dir / "out"), archive});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(BarDrawings(r.out).empty()) << r.out;  // the bar was there
  EXPECT_EQ(Screen(r.out), (std::vector<std::string>{"x first.bin  300000", "x sub/second.txt  3",
                                                     "x third.bin  200000"}))
      << r.out;
  Result quiet =
      hosttest::LzhviewOnTerminal({"x", "-qf", "-C", hosttest::Utf8(dir / "out"), archive});
  EXPECT_EQ(quiet.status, 0) << quiet.out;
  EXPECT_EQ(quiet.out, "");
}

// The bar follows each member that reports progress, with its own label
// and percentages that only grow: on one thread (where the members are
// decoded ahead of their files, and the bar goes with the files) as on
// several.
TEST(Terminal, TheBarFollowsEachMemberOfAnExtraction) {
  hosttest::TempDir dir;
  const std::vector<std::string> names = {"one.bin", "two.bin", "three.bin"};
  std::vector<kit::Member> members;
  for (const std::string &name : names)
    members.push_back(kit::Stored(name, std::string(3u << 20, name[1])));
  const std::string archive = hosttest::WriteArchive(dir / "a.lzh", members);
  for (const char *jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const hosttest::fs::path out = dir / (std::string("out") + jobs);
    Result r = hosttest::LzhviewOnTerminal({"x", "-j", jobs, "-C", hosttest::Utf8(out), archive});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> drawings = BarDrawings(r.out);
    for (const std::string &name : names) {
      SCOPED_TRACE(name);
      int last = -1, seen = 0;
      for (const std::string &d : drawings) {
        if (d.rfind(name + " ", 0) != 0) continue;
        const int percent = std::atoi(d.substr(d.rfind(' ') + 1).c_str());
        EXPECT_GE(percent, last) << r.out;
        last = percent;
        ++seen;
      }
      EXPECT_GT(seen, 0) << r.out;
      EXPECT_EQ(hosttest::ReadText(out / name), std::string(3u << 20, name[1]));
    }
    EXPECT_EQ(Screen(r.out), (std::vector<std::string>{"x one.bin  3145728", "x two.bin  3145728",
                                                       "x three.bin  3145728"}))
        << r.out;
  }
}

#endif

}  // namespace
