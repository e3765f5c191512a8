/* SPDX-License-Identifier: MIT */
// How lzhview's functions fail: a bool result (a pointer, null, where they
// make something; an enum where there are more outcomes than two), and the
// reason, in words for the user, in the `std::string *why` that the caller
// passes last.  The reason is set only when the call fails.
#pragma once

#include <string>
#include <utility>

namespace lzhview {

// Sets *why to the reason and returns false: `return Fail(why, "...");`.
inline bool Fail(std::string *why, std::string reason) {
  *why = std::move(reason);
  return false;
}

}  // namespace lzhview
