// SPDX-License-Identifier: MIT
// lzhview list shows every entry of the archive: members, directories
// (with '/') and symbolic links ("-> target"); the system by the OS
// identifier byte; list -v the mode or attributes, owner, packed size,
// size, ratio, method and CRC, as lha v does (and, where Debian's lhasa is
// installed, the same values as lhasa); list --json every entry with what
// its header holds, those that are no members with "index": null; a
// member over 4 GiB with its 64-bit size, in the totals too.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "archive_builder.h"
#include "lzhview_runner.h"

namespace {

using hosttest::Lzhview;
using hosttest::Result;

// The date and time of a row as "TIME": a level-2 header's Unix time is
// listed in the local zone.
std::string WithoutTime(const std::string &line) {
  static const std::regex kTime("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  return std::regex_replace(line, kTime, "TIME");
}

// Each line with its spaces run together, so that a row reads the same
// whatever the column widths.
std::string Squeezed(const std::string &line) {
  std::string out;
  for (char c : line)
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The JSON objects of the members array, one per entry.
std::vector<std::string> JsonEntries(const std::string &json) {
  std::vector<std::string> out;
  for (size_t at = json.find("{\"index\": "); at != std::string::npos;) {
    size_t next = json.find("{\"index\": ", at + 1);
    out.push_back(json.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return out;
}

// The CRC-16 of the bytes as list -v shows it.
std::string Crc(const std::string &data) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", kit::Crc16(kit::ToBytes(data)));
  return text;
}

kit::Member UnixFile() {
  kit::Member m = kit::Stored("u.txt", "hello unix", 2);
  m.os = 'U';
  m.ext = {kit::UnixMode(0100640), kit::UnixOwner(100, 1000), kit::UnixUserName("alice"),
           kit::UnixGroupName("users")};
  return m;
}

kit::Member UnixDirectory() {
  kit::Member m = kit::Stored("", "", 2);
  m.method = "-lhd-";
  m.os = 'U';
  m.ext = {kit::Directory("docs/"), kit::UnixMode(040755), kit::UnixOwner(100, 1000)};
  return m;
}

kit::Member DosDirectory() {
  kit::Member m = kit::Stored("", "", 2);
  m.method = "-lhd-";
  m.ext = {kit::Directory("OLD/")};
  return m;
}

kit::Member DosFile() {
  kit::Member m = kit::Stored("README.DOC", "read me", 1);
  m.attribute = 0x21;  // archive, read-only
  return m;
}

kit::Member PmarcFile() {
  kit::Member m = kit::Stored("GAME.COM", "not decoded");
  m.method = "-pm2-";
  return m;
}

struct Entry {
  const char *what;
  kit::Member member;
  std::string row;                     // in list, spaces run together, "TIME" for the time
  std::string verbose;                 // in list -v, the same
  std::vector<std::string> json;       // in its JSON object
  std::vector<std::string> notInJson;  // fields its header does not hold
};

std::vector<Entry> Entries() {
  const std::string crc = std::to_string(kit::Crc16(kit::ToBytes("hello unix")));
  return {
      {"a Unix file with mode, owner and names",
       UnixFile(),
       "u.txt 10 TIME Unix",
       "-rw-r----- 1000/100 10 10 100.0% -lh0- " + Crc("hello unix") + " TIME u.txt",
       {"\"index\": 0,", "\"name\": \"u.txt\"", "\"size\": 10", "\"type\": \"file\"",
        "\"method\": \"-lh0-\"", "\"packed_size\": 10", "\"crc\": " + crc, "\"mode\": 33184",
        "\"uid\": 1000", "\"gid\": 100", "\"user\": \"alice\"", "\"group\": \"users\"",
        "\"mtime\": 1600000000", "\"system\": \"Unix\"", "\"os\": \"UNIX\""},
       {"\"link_target\""}},
      {"a directory",
       UnixDirectory(),
       "docs/ TIME Unix",
       "drwxr-xr-x 1000/100 0 0 - -lhd- 0000 TIME docs/",
       {"\"index\": null,", "\"name\": \"docs\"", "\"size\": 0", "\"type\": \"directory\"",
        "\"method\": \"-lhd-\"", "\"mode\": 16877", "\"system\": \"Unix\""},
       {"\"link_target\"", "\"user\""}},
      {"a link at level 0",
       kit::Symlink("link0", "u.txt", 0),
       "link0 -> u.txt TIME Unix",
       "lrwxrwxrwx 1000/100 0 0 - -lhd- 0000 TIME link0 -> u.txt",
       {"\"index\": null,", "\"name\": \"link0\"", "\"type\": \"symlink\"",
        "\"link_target\": \"u.txt\"", "\"mode\": 41471"},
       {}},
      {"a link at level 1",
       kit::Symlink("link1", "docs/../u.txt", 1),
       "link1 -> docs/../u.txt 2020-01-01 12:00:00 Unix",
       "lrwxrwxrwx 0 0 - -lhd- 0000 2020-01-01 12:00:00 link1 -> docs/../u.txt",
       {"\"index\": null,", "\"type\": \"symlink\"", "\"link_target\": \"docs/../u.txt\""},
       {"\"uid\""}},
      {"a link at level 2, in a directory",
       kit::Symlink("docs/link2", "../u.txt", 2),
       "docs/link2 -> ../u.txt TIME Unix",
       "lrwxrwxrwx 0 0 - -lhd- 0000 TIME docs/link2 -> ../u.txt",
       {"\"name\": \"docs/link2\"", "\"type\": \"symlink\"", "\"link_target\": \"../u.txt\""},
       {}},
      {"an MS-DOS file: its attributes",
       DosFile(),
       "README.DOC 7 2020-01-01 12:00:00 MS-DOS",
       "-ar-- 7 7 100.0% -lh0- " + Crc("read me") + " TIME README.DOC",
       {"\"index\": 1,", "\"type\": \"file\"", "\"system\": \"MS-DOS\""},
       {"\"mode\"", "\"uid\"", "\"mtime\"", "\"user\""}},
      {"a method the module does not decode",
       PmarcFile(),
       "GAME.COM 11 2020-01-01 12:00:00 none",
       "-a--- 11 11 100.0% -pm2- " + Crc("not decoded") + " TIME GAME.COM",
       {"\"index\": 2,", "\"method\": \"-pm2-\"", "\"system\": \"none\""},
       {"\"mtime\""}},
  };
}

TEST(Listing, EveryEntryWithWhatItsHeaderHolds) {
  std::vector<Entry> entries = Entries();
  std::vector<kit::Member> members;
  for (const Entry &e : entries) members.push_back(e.member);
  hosttest::TempDir dir;
  const std::string archive = hosttest::WriteArchive(dir / "entries.lzh", members);

  const Result list = Lzhview({"list", archive});
  const Result verbose = Lzhview({"list", "-v", archive});
  const Result longName = Lzhview({"list", "--verbose", archive});
  const Result json = Lzhview({"list", "--json", archive});
  for (const Result *r : {&list, &verbose, &json}) EXPECT_EQ(r->status, 0) << r->err;
  EXPECT_EQ(verbose.out, longName.out);
  const std::vector<std::string> rows = hosttest::Lines(list.out);
  const std::vector<std::string> verboseRows = hosttest::Lines(verbose.out);
  const std::vector<std::string> objects = JsonEntries(json.out);
  ASSERT_EQ(rows.size(), entries.size() + 2) << list.out;
  ASSERT_EQ(verboseRows.size(), entries.size() + 2) << verbose.out;
  ASSERT_EQ(objects.size(), entries.size()) << json.out;
  EXPECT_EQ(Squeezed(rows[0]), "Name Size Modified OS");
  EXPECT_EQ(Squeezed(verboseRows[0]), "Mode UID/GID Packed Size Ratio Method CRC Modified Name");
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry &e = entries[i];
    SCOPED_TRACE(e.what);
    EXPECT_EQ(Squeezed(WithoutTime(rows[i + 1])), Squeezed(WithoutTime(e.row))) << list.out;
    EXPECT_EQ(Squeezed(WithoutTime(verboseRows[i + 1])), Squeezed(WithoutTime(e.verbose)))
        << verbose.out;
    for (const std::string &field : e.json)
      EXPECT_NE(objects[i].find(field), std::string::npos) << field << " in " << objects[i];
    for (const std::string &field : e.notInJson)
      EXPECT_EQ(objects[i].find(field), std::string::npos) << field << " in " << objects[i];
  }
  EXPECT_EQ(rows.back(), "3 members, 28 bytes, 1 directory, 3 symbolic links");
  EXPECT_EQ(verboseRows.back(),
            "3 members, 28 bytes, 1 directory, 3 symbolic links; 28 bytes packed (100.0%)");

  // The members keep their numbers: test, print and test --json see only them.
  const Result test = Lzhview({"test", "--json", archive});
  EXPECT_EQ(JsonEntries(test.out).size(), 3u) << test.out;
  const Result print = Lzhview({"print", archive, "1"});
  EXPECT_EQ(print.out, "read me");
}

#if !defined(_WIN32)
// lhasa's verbose listing of the same archive, as rows of (mode where it
// shows one, owner, packed, size, method, CRC, name): lzhview -v's rows
// read alike must give the same.
using Fields = std::vector<std::string>;

std::vector<Fields> VerboseFields(const std::string &out, const std::regex &row) {
  std::vector<Fields> fields;
  for (const std::string &line : hosttest::Lines(out)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    std::string mode = m[1];
    if (mode[0] == '[' || mode.size() != 10) mode = "";  // lhasa's [system], our attributes
    fields.push_back({mode, m[2], m[3], m[4], m[5], m[6], m[7]});
  }
  return fields;
}

TEST(Listing, VerboseRowsAgreeWithLhasa) {
  std::FILE *probe = popen("command -v lha", "r");
  char found[256] = {};
  const bool haveLha = probe && std::fgets(found, sizeof found, probe) != nullptr;
  if (probe) pclose(probe);
  if (!haveLha) GTEST_SKIP() << "no lha (Debian's lhasa)";
  std::vector<kit::Member> members;
  for (const Entry &e : Entries()) members.push_back(e.member);
  members.push_back(kit::Stored("empty.txt", "", 2));
  hosttest::TempDir dir;
  const std::string archive = hosttest::WriteArchive(dir / "entries.lzh", members);
  std::string theirs;
  std::FILE *lha = popen(("lha v '" + archive + "'").c_str(), "r");
  ASSERT_NE(lha, nullptr);
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, lha)) > 0;) theirs.append(block, n);
  ASSERT_EQ(pclose(lha), 0) << theirs;
  const Result ours = Lzhview({"list", "-v", archive});
  ASSERT_EQ(ours.status, 0) << ours.err;

  const std::regex lhasaRow(
      "(\\[[^\\]]*\\]|\\S+) +([0-9]+/[0-9]+)? *([0-9]+) +([0-9]+) +\\S+ (-[a-z0-9]{3}-) "
      "([0-9a-f]{4}) [A-Z][a-z]{2} [ 0-9]{2} [ 0-9:]{5} (.*)");
  const std::regex ourRow(
      "(\\S+) +([0-9]+/[0-9]+)? *([0-9]+) +([0-9]+) +\\S+ +(-[a-z0-9]{3}-) +([0-9a-f]{4})? *"
      "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  (.*)");
  std::vector<Fields> a = VerboseFields(theirs, lhasaRow), b = VerboseFields(ours.out, ourRow);
  ASSERT_EQ(a.size(), members.size()) << theirs;
  ASSERT_EQ(b.size(), members.size()) << ours.out;
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(a[i][6]);
    // lhasa shows MS-DOS names in lower case.
    if (a[i][6] == "readme.doc" || a[i][6] == "game.com") a[i][6] = b[i][6];
    EXPECT_EQ(a[i], b[i]);
  }
}
#endif

// The system by its OS identifier byte; a header without one (level 0 of
// difference 22) names none.
TEST(Listing, TheSystemByItsOsIdentifier) {
  const struct {
    uint8_t os;  // 0: a level-0 header without the byte
    const char *system;
  } cases[] = {
      {'M', "MS-DOS"}, {'U', "Unix"},       {'A', "Amiga"},      {'m', "Mac OS"},
      {'2', "OS/2"},   {'9', "OS-9"},       {'K', "OS-9/68K"},   {'H', "Human68K"},
      {'a', "Atari"},  {'w', "Windows 95"}, {'W', "Windows NT"}, {'J', "Java"},
      {'3', "OS/386"}, {'C', "CP/M"},       {'Z', "'Z'"},        {0x01, "0x01"},
      {0, "none"},
  };
  std::vector<kit::Member> members;
  for (const auto &c : cases) {
    std::string name = "f";
    name += std::to_string(members.size());
    kit::Member m = kit::Stored(name, "x", c.os ? 1 : 0);
    if (c.os) m.os = c.os;
    members.push_back(m);
  }
  hosttest::TempDir dir;
  const std::string archive = hosttest::WriteArchive(dir / "systems.lzh", members);
  const Result list = Lzhview({"list", archive});
  const Result json = Lzhview({"list", "--json", archive});
  const std::vector<std::string> rows = hosttest::Lines(list.out);
  const std::vector<std::string> objects = JsonEntries(json.out);
  ASSERT_EQ(rows.size(), members.size() + 2) << list.out;
  ASSERT_EQ(objects.size(), members.size()) << json.out;
  for (size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(cases[i].system);
    const std::string ending = std::string("  ") + cases[i].system;
    EXPECT_EQ(rows[i + 1].substr(rows[i + 1].size() - ending.size()), ending) << list.out;
    EXPECT_NE(objects[i].find(std::string("\"system\": \"") + cases[i].system + "\""),
              std::string::npos)
        << objects[i];
  }
}

// Sizes of 4 GiB or more (header 0x42) list whole, in the totals too; the
// directory-only archive lists its directory.
TEST(Listing, LargeSizesAndDirectoriesCount) {
  kit::Member large = kit::Stored("big.iso", "", 2);
  large.data = kit::ToBytes("zz");
  kit::Bytes sizes;
  for (uint64_t v : {uint64_t{2}, uint64_t{5000000000}})
    for (int k = 0; k < 8; ++k) sizes.push_back(static_cast<uint8_t>(v >> (8 * k)));
  large.ext = {{0x42, sizes}};
  hosttest::TempDir dir;
  const struct {
    const char *what;
    std::vector<kit::Member> members;
    std::string row;      // the first row of list, spaces run together, "TIME" for the time
    std::string verbose;  // the same of list -v
    std::string totals;   // list's last line
    std::string json;     // in the JSON
  } cases[] = {
      {"a member of 5 GB",
       {large, kit::Stored("small.txt", "12345")},
       "big.iso 5000000000 TIME MS-DOS",
       "-a--- 2 5000000000 0.0% -lh0- " + Crc("zz") + " TIME big.iso",
       "2 members, 5000000005 bytes",
       "\"size\": 5000000000"},
      {"only a directory",
       {UnixDirectory()},
       "docs/ TIME Unix",
       "drwxr-xr-x 1000/100 0 0 - -lhd- 0000 TIME docs/",
       "0 members, 0 bytes, 1 directory",
       "\"type\": \"directory\""},
      {"an MS-DOS directory whose attribute byte says archive",
       {DosDirectory()},
       "OLD/ TIME MS-DOS",
       "da--- 0 0 - -lhd- 0000 TIME OLD/",
       "0 members, 0 bytes, 1 directory",
       "\"name\": \"OLD\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = hosttest::WriteArchive(dir / "case.lzh", c.members);
    const Result list = Lzhview({"list", archive});
    const Result verbose = Lzhview({"list", "-v", archive});
    const Result json = Lzhview({"list", "--json", archive});
    EXPECT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> rows = hosttest::Lines(list.out);
    const std::vector<std::string> verboseRows = hosttest::Lines(verbose.out);
    ASSERT_GE(rows.size(), 3u) << list.out;
    ASSERT_GE(verboseRows.size(), 3u) << verbose.out;
    EXPECT_EQ(Squeezed(WithoutTime(rows[1])), c.row);
    EXPECT_EQ(Squeezed(WithoutTime(verboseRows[1])), c.verbose);
    EXPECT_EQ(rows.back(), c.totals);
    EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
  }
}

// --salvage reads on from inside what the listing saw before the damage: a
// directory before it is listed once.
TEST(Listing, SalvageListsEachEntryOnce) {
  kit::Bytes bytes = kit::Build({kit::Stored("a.txt", "first"), UnixDirectory()}, false);
  for (char c : std::string(64, '\x90')) bytes.push_back(static_cast<uint8_t>(c));
  const kit::Bytes rest = kit::Build({kit::Stored("b.txt", "second")});
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  hosttest::TempDir dir;
  hosttest::WriteBytes(dir / "damaged.lzh", bytes);
  const Result list = Lzhview({"list", "--salvage", hosttest::Utf8(dir / "damaged.lzh")});
  EXPECT_EQ(list.status, 1);
  std::vector<std::string> names;
  for (const std::string &row : hosttest::Lines(list.out))
    names.push_back(row.substr(0, row.find(' ')));
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "a.txt", "docs/", "b.txt", "2"})) << list.out;
}

}  // namespace
