// JSON text for the listing: strings that stay valid whatever bytes a member
// name holds.
#pragma once

#include <string>

namespace lzhview {

bool IsValidUtf8(const std::string &bytes);
// A JSON string literal: valid UTF-8 as it stands, anything else as its
// Latin-1 characters.
std::string JsonString(const std::string &bytes);
std::string HexBytes(const std::string &bytes);

}  // namespace lzhview
