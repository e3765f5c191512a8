/* SPDX-License-Identifier: MIT */
// JSON text for the listing: strings that stay valid whatever bytes a member
// name holds.
#pragma once

#include <cstdint>
#include <string>

namespace lzhview {

// A JSON string literal: valid UTF-8 as it stands, anything else as its
// Latin-1 characters; controls (C0, DEL, C1) and the bidirectional controls
// as \u escapes, so that the text is the same but nothing that prints it
// can be steered by it.
std::string JsonString(const std::string &bytes);
std::string HexBytes(const std::string &bytes);

// One JSON object, its members in the order added: the one writer of every
// object lzhview prints.
class JsonObject {
 public:
  // key: a JSON text as it stands (a number, an array, another object).
  JsonObject &Raw(const char *key, const std::string &json);
  JsonObject &String(const char *key, const std::string &bytes) {
    return Raw(key, JsonString(bytes));
  }
  JsonObject &Number(const char *key, uint64_t n) { return Raw(key, std::to_string(n)); }
  std::string Text() const { return "{" + members_ + "}"; }

 private:
  std::string members_;
};

}  // namespace lzhview
