#pragma once
// Rational vectors found prime by prime: the images modulo word-sized primes
// are combined by the Chinese remainder theorem, read back as rationals, and
// the candidate is checked exactly before it is returned. Each prime is one
// bounded piece of work with the budget asked before it, so a large linear
// algebra problem over Q stops at its budget instead of inside one long call.
#include <gmpxx.h>

#include <flint/flint.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "poly/nmod_poly.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// The image modulo p: absent for a prime that cannot be used (one dividing a
// denominator, or making the problem singular).
using ModularImage = std::function<std::optional<std::vector<ulong>>(ulong prime)>;
// Whether a candidate is the exact answer.
using ExactCheck = std::function<bool(const std::vector<mpq_class>&)>;

// Which images an unlucky prime gives. A minimal polynomial modulo an unlucky
// prime is of lower degree (a shorter image), a gcd of higher degree (a longer
// one). An image of the lucky kind drops the primes seen so far; one of the
// unlucky kind is itself dropped.
enum class UnluckyImages : uint8_t { Shorter, Longer };

// Absent when `image` declines several primes in a row before giving any.
// Throws BudgetExhausted when the budget runs out.
std::optional<std::vector<mpq_class>> lift_rational_vector(const ModularImage& image, const ExactCheck& check,
                                                           UnluckyImages unlucky = UnluckyImages::Shorter);

// q modulo the prime p; absent when p divides the denominator.
std::optional<ulong> mpq_mod_prime(const mpq_class& q, ulong p);
// p modulo out's prime into `out`; false when the prime divides a denominator.
bool qpoly_mod_prime(const QPoly& p, NmodPoly& out);

}  // namespace quorvane
