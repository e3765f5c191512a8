// SPDX-License-Identifier: MIT
#include "listing.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "dos_time.h"
#include "json.h"
#include "paths.h"
#include "terminal_text.h"

namespace lzhview {

// Turns member records into rows, and rows into a table for people or one JSON object each for
// programs. ListingRows comes first: it pairs each record with its decoded name and link target
// and merges in entries from outside the member list. ListingTable and RowJson then read those
// rows unchanged, sharing the same size and system helpers. A row points to the caller's record
// and does not hold it, so the records must stay in place while rows are in use. Kind tests look
// at entry.known first, since the header fields mean something only when it is set.
bool IsDirectory(const Row &r) {
  return r.info->entry.known && r.info->entry.kind == LZHX_KIND_DIRECTORY;
}
bool IsLink(const Row &r) { return r.info->entry.known && r.info->entry.kind == LZHX_KIND_SYMLINK; }

std::string ShownPath(const Row &r) {
  std::string path = Printable(r.name.path);
  // The empty test must come first, as back() on an empty string is undefined. A path that already
  // ends in a slash gets no second one.
  if (IsDirectory(r) && (path.empty() || path.back() != '/')) path += '/';
  return path;
}

namespace {

// The path without the separator that ends a directory's stored name.
std::string Trimmed(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// The name as the tables show it: a directory with '/' after it, a link
// with its target.
std::string Shown(const Row &r) {
  // Trimming before adding the slash leaves exactly one: "docs" and "docs//" both show as "docs/".
  if (IsDirectory(r)) return Printable(Trimmed(r.name.path) + "/");
  if (IsLink(r)) return ShownPath(r) + " -> " + Printable(r.target.path);
  return ShownPath(r);
}

std::string Number(uint64_t n) { return std::to_string(n); }

std::string Padded(const std::string &text, size_t width, bool right) {
  // Width is counted in terminal columns, not bytes, so names with wide or multibyte characters
  // still line up. Text that is too wide comes back whole, never cut, and pushes the rest of its
  // line to the right.
  const size_t w = DisplayWidth(text);
  if (w >= width) return text;
  return right ? std::string(width - w, ' ') + text : text + std::string(width - w, ' ');
}

std::string When(uint32_t dosDateTime) {
  std::string when = DosDateTimeText(dosDateTime);
  // Offset 10 is the place between date and time, so the table shows a space there while RowJson
  // keeps the text as DosDateTimeText gives it.
  when[10] = ' ';
  return when;
}

// "-rw-r--r--" from the Unix mode bits; the type from the entry's kind
// where the mode holds none.
std::string ModeText(const EntryInfo &e) {
  const uint32_t m = e.unixMode;
  char type = '-';
  // The top four bits of a 16-bit mode hold the file type. A regular file, 0100000, takes the
  // default branch and keeps '-'.
  switch (m & 0170000u) {
    case 0040000u: type = 'd'; break;
    case 0120000u: type = 'l'; break;
    case 0020000u: type = 'c'; break;
    case 0060000u: type = 'b'; break;
    case 0010000u: type = 'p'; break;
    case 0140000u: type = 's'; break;
    case 0:
      type = e.kind == LZHX_KIND_DIRECTORY ? 'd' : e.kind == LZHX_KIND_SYMLINK ? 'l' : '-';
      break;
    default: break;
  }
  std::string t(1, type);
  const char *letters = "rwxrwxrwx";
  // Bit 8 is the owner's read bit and bit 0 the others' execute bit, so 0755 gives "rwxr-xr-x".
  for (int i = 0; i < 9; ++i) t += (m >> (8 - i)) & 1u ? letters[i] : '-';
  // The setuid, setgid and sticky bits share the column of an execute bit, so this must run after
  // the nine letters are in place. Lower case means execute is set too: 0104755 gives
  // "-rwsr-xr-x", and 0104644 gives "-rwSr--r--".
  auto special = [&](uint32_t bit, size_t at, char set, char unset) {
    if (m & bit) t[at] = t[at] == 'x' ? set : unset;
  };
  special(04000u, 3, 's', 'S');
  special(02000u, 6, 's', 'S');
  special(01000u, 9, 't', 'T');
  return t;
}

// The MS-DOS attributes as PowerShell shows them: directory (the
// attribute, or a directory entry whose header lacks it), archive,
// read-only, hidden, system.
std::string AttributeText(const EntryInfo &e) {
  const uint8_t a = e.attribute;
  // Each attribute has a fixed column, so archive plus read-only, 0x21, gives "-ar--".
  std::string t = "-----";
  if ((a & 0x10) || e.kind == LZHX_KIND_DIRECTORY) t[0] = 'd';
  if (a & 0x20) t[1] = 'a';
  if (a & 0x01) t[2] = 'r';
  if (a & 0x02) t[3] = 'h';
  if (a & 0x04) t[4] = 's';
  return t;
}

std::string Ratio(uint64_t packed, uint64_t original) {
  // An empty entry has no ratio, and this keeps the division from being by zero. Otherwise 50
  // packed of 200 gives "25.0%", and data that grew when packed gives more than 100%.
  if (original == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                100.0 * static_cast<double>(packed) / static_cast<double>(original));
  return text;
}

// What the totals count.
struct Totals {
  size_t members = 0, directories = 0, links = 0;
  uint64_t bytes = 0, packed = 0, original = 0;
};

std::string Plural(size_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// The header's own id wins; without a header, the module's system text is mapped back to an id for
// the two names known here. Zero means no id. The result also goes to DecodeName, so it bears on
// how names are decoded and not just on what is shown.
uint8_t OsIdOf(const MemberInfo &m) {
  if (m.entry.known) return m.entry.osId;
  return m.os == "MSDOS" ? 'M' : m.os == "UNIX" ? 'U' : 0;
}

bool NameFromUtf16(const MemberInfo &m) {
  return m.entry.known && (m.entry.flags & LZHX_NAME_FROM_UTF16) != 0;
}

std::string SystemName(const MemberInfo &m) {
  static const struct {
    uint8_t id;
    const char *name;
  } kSystems[] = {
      {'M', "MS-DOS"},     {'U', "Unix"},       {'A', "Amiga"},  {'m', "Mac OS"},   {'2', "OS/2"},
      {'9', "OS-9"},       {'K', "OS-9/68K"},   {'3', "OS/386"}, {'H', "Human68K"}, {'a', "Atari"},
      {'w', "Windows 95"}, {'W', "Windows NT"}, {'J', "Java"},   {'C', "CP/M"},     {'F', "FLEX"},
      {'R', "RUNser"},     {'T', "TownsOS"},    {'X', "XOSK"},
  };
  const uint8_t id = OsIdOf(m);
  // Zero has two meanings: a header that was read and names no system, or no header and a system
  // text that OsIdOf does not map.
  if (id == 0) return m.entry.known ? "none" : "Unknown";
  for (const auto &s : kSystems)
    if (s.id == id) return s.name;
  char text[8];
  // An id missing from the table is shown as itself: 'Z' in quotes if it is visible ASCII, else in
  // hex, such as 0x01. The space, 0x20, counts as not visible.
  if (id > 0x20 && id < 0x7F)
    std::snprintf(text, sizeof text, "'%c'", id);
  else
    std::snprintf(text, sizeof text, "0x%02X", id);
  return text;
}

uint64_t MemberSize(const MemberInfo &m) {
  // An entry outside the member list has no size from the module, so the header's is used.
  if (m.index == LZHX_NOT_LISTED) return m.entry.originalSize;
  // The largest 32-bit value may stand for a size that does not fit. A 5368709120-byte member
  // listed as 4294967295 gets the header's larger figure, while one of exactly 4294967295 bytes
  // fails the last test and keeps m.size.
  if (m.size == 0xFFFFFFFFu && m.entry.known && m.entry.originalSize > m.size)
    return m.entry.originalSize;
  return m.size;
}

// names must hold one decoded name for each member, in the same order; they are moved out into the
// rows. Names of unlisted entries are decoded here instead.
std::vector<Row> ListingRows(const std::vector<MemberInfo> &members, std::vector<DecodedName> names,
                             const std::vector<const std::vector<MemberInfo> *> &unlisted,
                             const NameRule &rule) {
  auto target = [&](const MemberInfo &m) {
    return m.entry.kind == LZHX_KIND_SYMLINK
               ? DecodeName(m.entry.linkTarget, rule, OsIdOf(m), NameFromUtf16(m))
               : DecodedName();
  };
  size_t count = members.size();
  for (const std::vector<MemberInfo> *list : unlisted) count += list->size();
  std::vector<Row> rows;
  rows.reserve(count);
  for (size_t i = 0; i < members.size(); ++i)
    rows.push_back(Row{&members[i], true, std::move(names[i]), target(members[i])});
  // With nothing to merge, the set of offsets and the sort are skipped.
  if (count == members.size()) return rows;  // members only, in archive order
  std::unordered_set<int64_t> seen;
  seen.reserve(count);
  // The members' header offsets go in first, so an unlisted entry at the same offset as a member
  // is dropped in favour of the member. A member without a header has no offset to compare.
  for (const MemberInfo &m : members)
    if (m.entry.known) seen.insert(m.entry.fileOffset);
  bool others = false;
  for (const std::vector<MemberInfo> *list : unlisted)
    for (const MemberInfo &e : *list) {
      // --salvage reads on from inside what it listed before: a header
      // seen twice is one entry.
      if (!seen.insert(e.entry.fileOffset).second) continue;
      rows.push_back(
          Row{&e, false, DecodeName(e.name, rule, OsIdOf(e), NameFromUtf16(e)), target(e)});
      others = true;
    }
  if (others)
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
      // The header's place in the archive gives the order, which puts directories and links among
      // the members they were stored with. The sort is stable, so rows with equal offsets stay as
      // they were added.
      return a.info->entry.fileOffset < b.info->entry.fileOffset;
    });
  return rows;
}

std::string ListingTable(const std::vector<Row> &rows, bool verbose, const std::string &tail) {
  Totals totals;
  for (const Row &r : rows) {
    if (r.member) {
      ++totals.members;
      // The byte total covers members only, while the packed and original sums below take in every
      // row.
      totals.bytes += MemberSize(*r.info);
    } else if (IsDirectory(r)) {
      ++totals.directories;
    } else {
      ++totals.links;
    }
    totals.packed += r.info->entry.packedSize;
    totals.original += r.info->entry.originalSize;
  }
  // A directory or a link has no data: no size.
  auto size = [](const Row &r) { return r.member ? Number(MemberSize(*r.info)) : std::string(); };
  // The names are built once, as they are needed both for measuring and for printing.
  std::vector<std::string> shown;
  for (const Row &r : rows) shown.push_back(Shown(r));
  std::string out;
  if (!verbose) {
    // The starting widths fit the heading "Name" and any 32-bit size, 4294967295 being ten digits;
    // longer values widen the column for all rows.
    size_t width = 4, sizeWidth = 10;
    for (size_t i = 0; i < rows.size(); ++i) {
      width = std::max(width, DisplayWidth(shown[i]));
      sizeWidth = std::max(sizeWidth, size(rows[i]).size());
    }
    out += Padded("Name", width, false) + " " + Padded("Size", sizeWidth, true) + "  " +
           Padded("Modified", 19, false) + "  OS\n";
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row &r = rows[i];
      out += Padded(shown[i], width, false) + " " + Padded(size(r), sizeWidth, true) + "  " +
             When(r.info->dosDateTime) + "  " + Printable(SystemName(*r.info)) + "\n";
    }
  } else {
    struct Cells {
      std::string mode, owner, packed, size, ratio, method, crc;
    };
    std::vector<Cells> cells;
    size_t packedWidth = 10, sizeWidth = 10;
    for (const Row &r : rows) {
      const EntryInfo &e = r.info->entry;
      Cells c;
      // Without a header these cells stay empty, and padding still keeps the later columns in
      // place.
      if (e.known) {
        c.mode = e.flags & LZHX_HAS_UNIX_MODE ? ModeText(e) : AttributeText(e);
        if (e.flags & LZHX_HAS_UNIX_OWNER) c.owner = Number(e.uid) + "/" + Number(e.gid);
        c.packed = Number(e.packedSize);
        c.ratio = Ratio(e.packedSize, e.originalSize);
        c.method = Printable(e.method);
        if (e.flags & LZHX_HAS_CRC) {
          char crc[8];
          std::snprintf(crc, sizeof crc, "%04x", e.crc);
          c.crc = crc;
        }
      }
      // Unlike the short table, this one gives a size for directories and links too, taken from
      // the header.
      c.size = r.member ? Number(MemberSize(*r.info)) : Number(e.originalSize);
      packedWidth = std::max(packedWidth, c.packed.size());
      sizeWidth = std::max(sizeWidth, c.size.size());
      cells.push_back(c);
    }
    out += Padded("Mode", 10, false) + "  " + Padded("UID/GID", 11, false) + " " +
           Padded("Packed", packedWidth, true) + " " + Padded("Size", sizeWidth, true) + " " +
           Padded("Ratio", 6, true) + "  " + Padded("Method", 6, false) + " " +
           Padded("CRC", 4, false) + "  " + Padded("Modified", 19, false) + "  Name\n";
    // Widths are final only after the loop above, hence the second pass. The name comes last, so
    // it needs no padding and its length cannot disturb other columns.
    for (size_t i = 0; i < rows.size(); ++i) {
      const Cells &c = cells[i];
      out += Padded(c.mode, 10, false) + "  " + Padded(c.owner, 11, false) + " " +
             Padded(c.packed, packedWidth, true) + " " + Padded(c.size, sizeWidth, true) + " " +
             Padded(c.ratio, 6, true) + "  " + Padded(c.method, 6, false) + " " +
             Padded(c.crc, 4, false) + "  " + When(rows[i].info->dosDateTime) + "  " + shown[i] +
             "\n";
    }
  }
  out += Plural(totals.members, "member", "members") + ", " + Number(totals.bytes) + " bytes";
  if (totals.directories) out += ", " + Plural(totals.directories, "directory", "directories");
  if (totals.links) out += ", " + Plural(totals.links, "symbolic link", "symbolic links");
  if (verbose && totals.original > 0)
    out += "; " + Number(totals.packed) + " bytes packed (" +
           Ratio(totals.packed, totals.original) + ")";
  // No line end is added after the totals; tail follows directly and has to bring its own.
  return out + tail;
}

std::string RowJson(const Row &r) {
  const MemberInfo &m = *r.info;
  const EntryInfo &e = m.entry;
  JsonObject out;
  // Only members have an index that can be used to pick them, so other entries get null. The key
  // is present either way.
  out.Raw("index", r.member ? Number(m.index) : std::string("null"))
      .String("name", IsDirectory(r) ? Trimmed(r.name.path) : r.name.path)
      .Raw("name_hex", "\"" + HexBytes(m.name) + "\"")
      .Number("size", MemberSize(m))
      .Number("dos_datetime", m.dosDateTime)
      .Raw("modified", "\"" + DosDateTimeText(m.dosDateTime) + "\"")
      .String("os", m.os);
  const char *type = !e.known || e.kind == LZHX_KIND_FILE ? "file"
                     : e.kind == LZHX_KIND_DIRECTORY      ? "directory"
                                                          : "symlink";
  out.Raw("type", "\"" + std::string(type) + "\"");
  // The keys below appear only when the header was read and, for the flagged ones, when it holds
  // the value, so a reader must expect them to be absent.
  if (e.known) {
    out.String("method", e.method).Number("packed_size", e.packedSize);
    if (e.flags & LZHX_HAS_CRC) out.Number("crc", e.crc);
    if (IsLink(r)) out.String("link_target", r.target.path);
    if (e.flags & LZHX_HAS_UNIX_MODE) out.Number("mode", e.unixMode);
    if (e.flags & LZHX_HAS_UNIX_OWNER) out.Number("uid", e.uid).Number("gid", e.gid);
    if (e.flags & LZHX_HAS_USER) out.String("user", e.user);
    if (e.flags & LZHX_HAS_GROUP) out.String("group", e.group);
    // A moment the header stores in UTC: its Unix time, else its Windows
    // modification time (100 ns since 1601).  A DOS time alone has no zone.
    if (e.flags & LZHX_HAS_UNIX_TIME) {
      // Raw with to_string is used because Number takes an unsigned value, which would turn a time
      // before 1970 into a huge one.
      out.Raw("mtime", std::to_string(e.unixTime));
    } else if ((e.flags & LZHX_HAS_WINDOWS_TIMES) && e.windowsModified != 0) {
      // Whole seconds since 1601, less the 11644473600 seconds from 1601 to 1970:
      // 116444736000000000 gives 0. The cast to signed comes before the subtraction so that
      // earlier times turn negative and do not wrap.
      const int64_t seconds = static_cast<int64_t>(e.windowsModified / 10000000u) - 11644473600;
      out.Raw("mtime", std::to_string(seconds));
    }
  }
  out.String("system", SystemName(m)).String("name_encoding", r.name.encoding);
  return out.Text();
}

}  // namespace lzhview
