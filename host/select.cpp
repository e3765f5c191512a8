// SPDX-License-Identifier: MIT
#include "select.h"

namespace lzhview {

namespace {

// A byte outside a valid UTF-8 sequence becomes a character of its own,
// above every code point, so that it matches only itself (and '?', '*').
constexpr uint32_t kStrayByte = 0x110000;

// The loop has no step of its own: NextCodePoint moves i, and the loop counts on that for stray
// bytes too.
std::vector<uint32_t> CodePoints(const std::string &text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    uint32_t cp;
    // A stray 0xFF becomes 0x1100FF, which no real code point can equal.
    if (!NextCodePoint(text, &i, &cp)) cp = kStrayByte + static_cast<uint8_t>(text[start]);
    out.push_back(cp);
  }
  return out;
}

uint32_t Fold(uint32_t c, bool foldCase) {
  return foldCase && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// One element of a pattern.
struct Element {
  enum Kind { kChar, kAny, kStar, kSet } kind;
  explicit Element(Kind k) : kind(k) {}
  uint32_t c = 0;                                     // kChar
  bool negated = false;                               // kSet
  std::vector<std::pair<uint32_t, uint32_t>> ranges;  // kSet

  // A star answers false because MatchPattern handles stars itself before it asks for a match.
  bool Matches(uint32_t t, bool foldCase) const {
    switch (kind) {
      case kChar: return Fold(c, foldCase) == Fold(t, foldCase);
      case kAny: return true;
      case kStar: return false;
      case kSet: break;
    }
    bool in = false;
    for (const auto &r : ranges) {
      in = in || (t >= r.first && t <= r.second);
      if (foldCase) {
        // The ends of a range are not folded, so both cases of t are tried: with [A-C], 'b' (98)
        // lies outside 65-67, but 'B' (66) lies inside. A reversed range such as [z-a] holds
        // nothing.
        uint32_t lower = Fold(t, true);
        uint32_t upper = t >= 'a' && t <= 'z' ? t - 'a' + 'A' : t;
        in = in || (lower >= r.first && lower <= r.second) ||
             (upper >= r.first && upper <= r.second);
      }
    }
    return in != negated;
  }
};

std::vector<Element> Parse(const std::vector<uint32_t> &p) {
  std::vector<Element> out;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '*') {
      // A run of stars matches what one star does, so it is kept as one element.
      if (out.empty() || out.back().kind != Element::kStar) out.emplace_back(Element::kStar);
      continue;
    }
    if (p[i] == '?') {
      out.emplace_back(Element::kAny);
      continue;
    }
    if (p[i] == '[') {
      Element set(Element::kSet);
      size_t j = i + 1;
      if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        set.negated = true;
        ++j;
      }
      bool closed = false;
      // A ']' straight after the '[' or the negation is a member, so "[]a]" holds ']' and 'a'. The
      // body moves j, by one or by a whole range.
      for (bool first = true; j < p.size(); first = false) {
        if (p[j] == ']' && !first) {
          closed = true;
          break;
        }
        uint32_t low = p[j], high = low;
        // A '-' just before the closing ']' is no range: "[a-]" holds 'a' and '-'.
        if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
          high = p[j + 2];
          j += 3;
        } else {
          j += 1;
        }
        set.ranges.emplace_back(low, high);
      }
      if (closed) {
        out.push_back(std::move(set));
        // i stops on the ']' and the outer loop steps past it. If the set was not closed, i has
        // not moved, and "[a*" is read again as '[', 'a' and a star.
        i = j;
        continue;
      }
      // An unclosed '[' stands for itself.
    }
    Element e(Element::kChar);
    e.c = p[i];
    out.push_back(e);
  }
  return out;
}

// Since every backslash turns into a separator, a pattern has no escape character; "[*]" is the
// way to write a literal star.
std::string Slashed(std::string text) {
  for (char &c : text)
    if (c == '\\') c = '/';
  return text;
}

bool SameText(const std::string &a, const std::string &b, bool foldCase) {
  // Equal sizes also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(static_cast<uint8_t>(a[i]), foldCase) != Fold(static_cast<uint8_t>(b[i]), foldCase))
      return false;
  return true;
}

}  // namespace

bool MatchPattern(const std::string &pattern, const std::string &text, bool foldCase) {
  const std::vector<Element> p = Parse(CodePoints(pattern));
  const std::vector<uint32_t> t = CodePoints(text);
  // Greedy with one step back: on a mismatch, the last '*' takes one more
  // character.  Every element but '*' takes exactly one, so this finds a
  // match whenever there is one.
  size_t pi = 0, ti = 0;
  // starP equal to p.size() means that no star has been met yet.
  size_t starP = p.size(), starT = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi].kind == Element::kStar) {
      starP = pi++;
      starT = ti;
    } else if (pi < p.size() && p[pi].Matches(t[ti], foldCase)) {
      ++pi;
      ++ti;
    } else if (starP < p.size()) {
      // For "*ab" on "aab", the star first takes nothing and 'b' fails against the second 'a'; the
      // star then takes one character and "ab" matches the rest.
      pi = starP + 1;
      ti = ++starT;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi].kind == Element::kStar) ++pi;
  return pi == p.size();
}

bool FoldsCase(const std::string &os) { return os == "MSDOS" || os == "Unknown"; }

bool Selects(const std::string &argument, const std::string &path, bool foldCase) {
  std::string wanted = Slashed(argument);
  while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
  // An empty argument selects nothing, while a lone "/" is left as it is by the loop above.
  if (wanted.empty()) return false;
  auto selects = [&](const std::string &candidate) {
    // The literal test lets "a[1].txt" select the file of that very name, which as a pattern would
    // match "a1.txt" instead.
    return SameText(wanted, candidate, foldCase) || MatchPattern(wanted, candidate, foldCase);
  };
  if (selects(path)) return true;
  // A leading directory: the path up to one of its separators.
  for (size_t i = path.find('/'); i != std::string::npos; i = path.find('/', i + 1))
    if (i > 0 && selects(path.substr(0, i))) return true;
  return false;
}

// names runs parallel to members: names[i] is the decoded name of members[i], so it must be at
// least as long.
Selection SelectMembers(const std::vector<MemberInfo> &members,
                        const std::vector<DecodedName> &names,
                        const std::vector<std::string> &arguments,
                        const std::vector<std::string> &exclusions) {
  Selection s;
  std::vector<bool> chosen(members.size(), arguments.empty());
  for (const std::string &a : arguments) {
    bool found = false;
    bool numeric = !a.empty() && a.find_first_not_of("0123456789") == std::string::npos;
    // At most nine digits, so the value fits a 32-bit unsigned long and stoul cannot throw. A
    // number past the last member, say 2024 among 10, is tried as a name below.
    if (numeric && a.size() < 10) {
      unsigned long n = std::stoul(a);
      if (n < members.size()) {
        chosen[n] = true;
        found = true;
      }
    }
    if (!found) {
      std::string backslashed = a;
      for (char &c : backslashed)
        if (c == '/') c = '\\';
      for (size_t i = 0; i < members.size(); ++i) {
        const bool fold = FoldsCase(members[i].os);
        // The stored name is compared byte for byte, case included, with '\' as its separator.
        if (members[i].name == backslashed || Selects(a, names[i].path, fold)) {
          chosen[i] = true;
          found = true;
        }
      }
    }
    if (!found) s.unmatched.push_back(a);
  }
  // Exclusions come after the arguments are settled, so an argument whose members are all excluded
  // is not reported as unmatched.
  for (size_t i = 0; i < members.size(); ++i) {
    if (!chosen[i]) continue;
    bool excluded = false;
    for (const std::string &x : exclusions)
      excluded = excluded || Selects(x, names[i].path, FoldsCase(members[i].os));
    if (!excluded) s.members.push_back(members[i].index);
  }
  return s;
}

}  // namespace lzhview
