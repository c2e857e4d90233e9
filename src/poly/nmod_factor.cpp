#include "poly/nmod_factor.hpp"

#include "budget/budget_step.hpp"
#include "flint/poly_factor.hpp"
#include "poly/nmod_factor_staged.hpp"
#include "poly/nmod_poly.hpp"

namespace quorvane {

namespace {

// FLINT's choice by the input's length: Cantor–Zassenhaus for short inputs,
// Kaltofen–Shoup for the others; every stage of one factorisation uses it.
enum class Method { CantorZassenhaus, KaltofenShoup };

void factor_parts(nmod_poly_factor_t result, const nmod_poly_t input, Method method, WorkMeter& meter) {
  const slong len = input->length;
  if (len <= 1) return;
  NmodPoly monic(input->mod.n);
  nmod_poly_make_monic(monic.p, input);
  if (len == 2) {
    nmod_poly_factor_insert(result, monic.p, 1);
    return;
  }
  NmodFactors parts;
  // The square-free decomposition is a gcd of the whole input, one FLINT call
  // (12 s at length 10^6): priced before it starts.
  charge_unstoppable_call_or_throw(modular_gcd_steps(len));
  nmod_poly_factor_squarefree(parts.f, monic.p);
  for (slong i = 0; i < parts.f->num; ++i) {
    budget_step_or_throw();
    NmodFactors found;
    // FLINT's single call on a long part cannot be stopped: it is factored in
    // our own stages.
    if (factors_in_stages(parts.f->p[i].length, input->mod.n))
      factor_squarefree_staged(found.f, parts.f->p + i, meter);
    else if (method == Method::KaltofenShoup)
      nmod_poly_factor_kaltofen_shoup(found.f, parts.f->p + i);
    else
      nmod_poly_factor_cantor_zassenhaus(found.f, parts.f->p + i);
    nmod_poly_factor_pow(found.f, parts.f->exp[i]);
    nmod_poly_factor_concat(result, found.f);
  }
}

}  // namespace

void factor_mod_p_in_stages(nmod_poly_factor_t result, const nmod_poly_t input) {
  const slong len = input->length;
  if (len <= 1) return;
  const slong bits = slong(FLINT_BIT_COUNT(input->mod.n));
  const Method method = len > 10 + 50 / bits ? Method::KaltofenShoup : Method::CantorZassenhaus;
  WorkMeter meter;
  const ulong d = nmod_poly_deflation(input);
  if (d == 1) return factor_parts(result, input, method, meter);
  NmodPoly deflated(input->mod.n);
  nmod_poly_deflate(deflated.p, input, d);
  NmodFactors inner;
  factor_parts(inner.f, deflated.p, method, meter);
  for (slong i = 0; i < inner.f->num; ++i) {
    budget_step_or_throw();
    NmodPoly g(input->mod.n);
    nmod_poly_inflate(g.p, inner.f->p + i, d);
    if (inner.f->exp[i] == 1) {
      factor_parts(result, g.p, method, meter);
      continue;
    }
    NmodFactors found;
    factor_parts(found.f, g.p, method, meter);
    nmod_poly_factor_pow(found.f, inner.f->exp[i]);
    nmod_poly_factor_concat(result, found.f);
  }
}

}  // namespace quorvane
