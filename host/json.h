/* SPDX-License-Identifier: MIT */
// JSON text for the listing: strings that stay valid whatever bytes a member
// name holds.
#pragma once

#include <string>

namespace lzhview {

// A JSON string literal: valid UTF-8 as it stands, anything else as its
// Latin-1 characters; controls (C0, DEL, C1) and the bidirectional controls
// as \u escapes, so that the text is the same but nothing that prints it
// can be steered by it.
std::string JsonString(const std::string &bytes);
std::string HexBytes(const std::string &bytes);

}  // namespace lzhview
