#pragma once
// The 32-bit linear congruential generator that scrambles ECU file records. Files written by any
// program that follows the format depend on this exact sequence: S := S * 0x08088405 + 1, and a
// draw below N is the upper half of the 64-bit product S * N.

#include <cstdint>

namespace quorix {

namespace detail {
// The multiplicative inverse of an odd number modulo 2^32; Newton's iteration doubles the
// correct low bits each round.
constexpr std::uint32_t InverseMod2To32(std::uint32_t a) {
  std::uint32_t x = a;
  for (int i = 0; i < 5; ++i) x *= 2u - a * x;
  return x;
}
}  // namespace detail

inline constexpr std::uint32_t kLcgMultiplier = 0x08088405u;
static_assert(detail::InverseMod2To32(kLcgMultiplier) * kLcgMultiplier == 1u);

class RandomLcg {
public:
  static constexpr std::uint32_t kMultiplier = kLcgMultiplier;

  explicit RandomLcg(std::uint32_t seed = 0) : state_(seed) {}

  std::uint32_t State() const { return state_; }

  // A number in [0, bound); 0 when bound is 0.
  std::uint32_t RandomBelow(std::uint32_t bound) {
    state_ = state_ * kMultiplier + 1u;
    return Scale(state_, bound);
  }

  // The draw that the current state gave, then one step back: walks a sequence backwards
  // without keeping it (the multiplier is odd, so each step can be undone).
  std::uint32_t UndoRandomBelow(std::uint32_t bound) {
    const std::uint32_t value = Scale(state_, bound);
    state_ = (state_ - 1u) * kInverse;
    return value;
  }

  // Two draws, a then b, in one go: the state moves by two steps at once and the first draw's
  // state is computed beside it, which halves the chain of dependent multiplications.
  void RandomPairBelow(std::uint32_t bound, std::uint32_t& a, std::uint32_t& b) {
    a = Scale(state_ * kMultiplier + 1u, bound);
    state_ = state_ * kMultiplier2 + kIncrement2;
    b = Scale(state_, bound);
  }

  // The last pair drawn, undone the same way.
  void UndoRandomPairBelow(std::uint32_t bound, std::uint32_t& a, std::uint32_t& b) {
    b = Scale(state_, bound);
    a = Scale((state_ - 1u) * kInverse, bound);
    state_ = state_ * kInverse2 + kUndoIncrement2;
  }

  // As if RandomBelow had been called `steps` times, in O(log steps).
  void Skip(std::uint64_t steps);

private:
  static std::uint32_t Scale(std::uint32_t state, std::uint32_t bound) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * bound) >> 32);
  }
  static constexpr std::uint32_t kInverse = detail::InverseMod2To32(kMultiplier);
  // Two steps forward: S*A*A + A + 1. Two steps back: (S*Ai - Ai)*Ai - Ai = S*Ai*Ai - Ai*Ai - Ai.
  static constexpr std::uint32_t kMultiplier2 = kMultiplier * kMultiplier;
  static constexpr std::uint32_t kIncrement2 = kMultiplier + 1u;
  static constexpr std::uint32_t kInverse2 = kInverse * kInverse;
  static constexpr std::uint32_t kUndoIncrement2 = 0u - kInverse2 - kInverse;

  std::uint32_t state_;
};

}  // namespace quorix
