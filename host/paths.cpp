// SPDX-License-Identifier: MIT
// The path policy: which decoded member names become which relative paths,
// the key of a target, and what becomes of a member whose target exists.
#include "paths.h"

#include <cstdint>

#include "failure.h"
#include "names.h"
#include "terminal_text.h"

#if defined(_WIN32)
#include <windows.h>

#include "system.h"
#endif

namespace lzhview {

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasControl(const std::string &part) {
  for (size_t i = 0; i < part.size();) {
    size_t start = i;
    uint32_t cp;
    if (NextCodePoint(part, &i, &cp)) {
      if (IsControl(cp)) return true;
    } else if (static_cast<uint8_t>(part[start]) < 0x20) {
      return true;
    }
  }
  return false;
}

#if defined(_WIN32)
// Why Windows would not store the component under its own name, or null.
const char *WindowsNameProblem(const std::string &part) {
  if (part.find(':') != std::string::npos)
    return "refused: ':' in a name would open an alternate data stream on Windows";
  if (part.find_first_of("<>\"|?*") != std::string::npos)
    return "refused: the name holds a character that Windows does not allow (<>\"|?*)";
  if (part.back() == '.' || part.back() == ' ')
    return "refused: the name ends in a dot or a space, which Windows would drop";
  // A device name stays a device whatever extension follows it, and with
  // spaces before the extension.
  std::string base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char &c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  bool device = false;
  for (const char *d : kDevices) device = device || base == d;
  if (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) {
    std::string n = base.substr(3);
    device = device || (n.size() == 1 && n[0] >= '1' && n[0] <= '9') || n == "\xC2\xB9" ||
             n == "\xC2\xB2" || n == "\xC2\xB3";  // also superscript 1, 2 and 3
  }
  return device ? "refused: the name is a Windows device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9)"
                : nullptr;
}
#endif

}  // namespace

Verdict OnExisting(const std::string &leaf, bool isLink, bool isRegular, bool olderThanMember,
                   IfExists rule, std::string *why) {
  if (isLink) {
    *why = "refused: " + leaf + " exists as a symbolic link";
    return Verdict::kRefuse;
  }
  if (!isRegular) {
    *why = "refused: " + leaf + " exists and is not a regular file";
    return Verdict::kRefuse;
  }
  switch (rule) {
    case IfExists::kReplace: return Verdict::kReplace;
    case IfExists::kKeep: return Verdict::kKeep;
    case IfExists::kKeepNewer: return olderThanMember ? Verdict::kReplace : Verdict::kKeep;
    case IfExists::kRefuse: break;
  }
  *why = "refused: " + leaf + " exists (use -f to overwrite)";
  return Verdict::kRefuse;
}

bool SafeComponents(const std::vector<std::string> &components, std::vector<std::string> *parts,
                    std::string *why) {
  parts->clear();
  for (size_t i = 0; i < components.size(); ++i) {
    std::string part = components[i];
    if (i == 0 && part.size() >= 2 && part[1] == ':' && IsDriveLetter(part[0]))
      part.erase(0, 2);  // a drive letter, alone or before a drive-relative name
    if (part.empty() || part == ".") continue;
    if (part == "..")
      return Fail(why, "refused: the path climbs out of the extraction directory (\"..\")");
    if (HasControl(part)) return Fail(why, "refused: the name holds control characters");
#if defined(_WIN32)
    if (const char *problem = WindowsNameProblem(part)) return Fail(why, problem);
#endif
    parts->push_back(part);
  }
  if (parts->empty()) return Fail(why, "refused: the name is empty");
  return true;
}

std::string TargetKey(const std::vector<std::string> &parts) {
  std::string key;
  for (const std::string &p : parts) {
    if (!key.empty()) key += '/';
    key += p;
  }
#if defined(_WIN32)
  // Windows ignores the case of every letter, not only of ASCII ones.
  std::wstring wide = Wide(key);
  if (!wide.empty()) CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return Narrow(wide);
#else
  for (char &c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
#endif
}

}  // namespace lzhview
