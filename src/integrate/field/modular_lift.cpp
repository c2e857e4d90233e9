#include "integrate/field/modular_lift.hpp"

#include <flint/fmpq.h>

#include <algorithm>
#include <flint/ulong_extras.h>

#include "flint/integer.hpp"
#include "budget/budget_step.hpp"
#include "poly/resultant_modular.hpp"

namespace quorvane {

namespace {

// Primes declined in a row, with no image yet, after which the problem is
// taken to have no answer (a singular system declines every prime).
constexpr size_t kMaxDeclinedRun = 4;

// The rationals with these residues modulo m, when each has one small enough.
std::optional<std::vector<mpq_class>> reconstruct(const std::vector<Fmpz>& residues, const Fmpz& m) {
  std::vector<mpq_class> out;
  fmpq_t r;
  fmpq_init(r);
  for (const Fmpz& a : residues) {
    budget_poll();
    if (!fmpq_reconstruct_fmpz(r, a.get(), m.get())) {
      fmpq_clear(r);
      return std::nullopt;
    }
    mpq_class q;
    fmpq_get_mpq(q.get_mpq_t(), r);
    out.push_back(std::move(q));
  }
  fmpq_clear(r);
  return out;
}

bool agrees(const std::vector<mpq_class>& candidate, const std::vector<ulong>& image, ulong p) {
  if (candidate.size() != image.size()) return false;
  for (size_t i = 0; i < image.size(); ++i)
    if (mpq_mod_prime(candidate[i], p) != image[i]) return false;
  return true;
}

}  // namespace

std::optional<ulong> mpq_mod_prime(const mpq_class& q, ulong p) {
  const ulong den = mpz_fdiv_ui(q.get_den_mpz_t(), p);
  if (den == 0) return std::nullopt;
  const ulong num = mpz_fdiv_ui(q.get_num_mpz_t(), p);
  return n_mulmod2_preinv(num, n_invmod(den, p), p, n_preinvert_limb(p));
}

bool qpoly_mod_prime(const QPoly& p, NmodPoly& out) {
  nmod_poly_zero(out.p);
  const ulong prime = out.p->mod.n;
  for (size_t i = 0; i < p.size(); ++i) {
    auto c = mpq_mod_prime(p[i], prime);
    if (!c) return false;
    nmod_poly_set_coeff_ui(out.p, slong(i), *c);
  }
  return true;
}

std::optional<std::vector<mpq_class>> lift_rational_vector(const ModularImage& image, const ExactCheck& check,
                                                           UnluckyImages unlucky) {
  std::vector<Fmpz> residues;
  Fmpz modulus;
  size_t used = 0, declined_run = 0, next_attempt = 1;
  std::optional<std::vector<mpq_class>> candidate;
  for (size_t i = 0;; ++i) {
    budget_step_or_throw();
    const ulong p = resultant_prime(i);
    auto img = image(p);
    if (!img) {
      if (used == 0 && ++declined_run >= kMaxDeclinedRun) return std::nullopt;
      continue;
    }
    declined_run = 0;
    const bool longer = img->size() > residues.size(), shorter = img->size() < residues.size();
    const bool worse = unlucky == UnluckyImages::Shorter ? shorter : longer;
    const bool better = unlucky == UnluckyImages::Shorter ? longer : shorter;
    if (used > 0 && worse) continue;
    // A candidate that the new prime confirms is checked exactly.
    if (candidate && agrees(*candidate, *img, p) && check(*candidate)) return candidate;
    candidate.reset();
    if (better || used == 0) {
      residues.clear();
      residues.resize(img->size());
      fmpz_one(modulus.get());
      used = 0;
      next_attempt = 1;
    }
    for (size_t k = 0; k < img->size(); ++k) {
      budget_poll();
      fmpz_CRT_ui(residues[k].get(), residues[k].get(), modulus.get(), (*img)[k], p, 0);
    }
    fmpz_mul_ui(modulus.get(), modulus.get(), p);
    // Reading back is tried as the primes grow by a quarter: a failed try
    // stops at its first entry, so its cost stays a fraction of the primes',
    // while doubling could compute almost twice the primes the answer needs.
    if (++used == next_attempt) {
      next_attempt += std::max<size_t>(1, next_attempt / 4);
      candidate = reconstruct(residues, modulus);
    }
  }
}

}  // namespace quorvane
