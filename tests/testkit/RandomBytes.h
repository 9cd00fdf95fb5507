#pragma once
// Reproducible test images: the same seed gives the same bytes on every run and machine.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace quorix::testing {

inline std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

}  // namespace quorix::testing
