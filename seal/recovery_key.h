#pragma once
// The stock key as text a seller can copy, print or write down, and type in
// again on a new computer: the 32 bytes and a 3-byte checksum in Crockford's
// base32 (no I, L, O or U; read case-blind, O as 0, I and L as 1), 56 characters
// in fourteen groups of four. A mistyped character fails the checksum instead
// of giving a wrong key.

#include <optional>
#include <string>

#include "store/card_seal.h"

namespace vartelo {

std::string recoveryTextOf(const CardKey& key);
// Dashes, spaces and line breaks between the characters are ignored.
std::optional<CardKey> keyOfRecoveryText(const std::string& text);

}  // namespace vartelo
