// Letters as the formats and the command line compare them without case:
// A-Z taken as a-z, every other byte as it is (no locale, no UTF-8 folding).
#pragma once

#include <cstdint>

namespace vidrask {

/// Folds A-Z to a-z and leaves every other byte as it is.
inline std::uint8_t fold_ascii(std::uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
}

}  // namespace vidrask
