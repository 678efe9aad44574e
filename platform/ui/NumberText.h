#pragma once
// Framework-internal: decimal numbers in control texts, shared by the data exchange and
// GetDlgItemInt. Blanks around the number pass; no locale grouping, no other characters.

#include <cstdint>
#include <string>

// Digits only (no sign), at most 32 bits.
bool ParseUnsignedText(const std::string& text, std::uint32_t& value);
// An optional '-' then digits, within 32 bits signed.
bool ParseSignedText(const std::string& text, std::int32_t& value);
