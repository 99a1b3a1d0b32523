// Arithmetic that tells when its result does not fit, for the run-time's overflow checks.
#pragma once

#include <cstdint>

namespace imgdir::runtime {

// Sets `product` to a x b and gives true when it fits in 32 bits; gives false, and
// leaves `product` as it was, when it does not.
[[nodiscard]] constexpr bool MultiplyWithoutOverflow(std::uint32_t a, std::uint32_t b,
                                                     std::uint32_t& product) {
  const std::uint64_t exact = std::uint64_t{a} * b;
  if (exact > 0xFFFFFFFFU) return false;
  product = static_cast<std::uint32_t>(exact);
  return true;
}

}  // namespace imgdir::runtime
