// FLINT 2.9 called directly on the inputs of bench/multipoly_python.py, to
// tell the time of the library this build links from the time of our own
// layers around it. With the inputs on stdin (as multipoly_python.py
// --flint-direct writes them) it prints microseconds per operation as JSON;
// without input only the product rows run.
//
// Input: a line "cancel", then the numerator and the denominator, each as a
// term count followed by that many lines "e1 e2 e3 c"; a line "resultant",
// then the two coefficient lists, each as a count followed by the coefficients
// (constant first).
#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_poly.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "poly/fmpz_mpoly.hpp"
#include "poly/mpoly_flint.hpp"
#include "poly/multipoly.hpp"

using namespace quorvane;

namespace {

// Best of three rounds, each long enough to be timed reliably.
double per_call_us(const std::function<void()>& fn) {
  using Clock = std::chrono::steady_clock;
  size_t n = 1;
  for (;;) {
    const auto t0 = Clock::now();
    for (size_t i = 0; i < n; ++i) fn();
    if (std::chrono::duration<double>(Clock::now() - t0).count() > 0.2) break;
    n *= 2;
  }
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = Clock::now();
    for (size_t i = 0; i < n; ++i) fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count() / double(n));
  }
  return best * 1e6;
}

std::unique_ptr<FmpzMpoly> read_mpoly(std::istream& in, const std::shared_ptr<FmpzMpolyCtx>& ctx) {
  size_t n = 0;
  in >> n;
  TermMap terms;
  for (size_t i = 0; i < n; ++i) {
    ExpVec v(3);
    std::string c;
    in >> v[0] >> v[1] >> v[2] >> c;
    while (!v.empty() && v.back() == 0) v.pop_back();
    terms[v] += mpz_class(c);
  }
  return to_fmpz_mpoly(terms, ctx);
}

void read_poly(std::istream& in, fmpz_poly_struct* p) {
  size_t n = 0;
  in >> n;
  for (size_t i = 0; i < n; ++i) {
    std::string c;
    in >> c;
    fmpz_poly_set_coeff_mpz(p, slong(i), mpz_class(c).get_mpz_t());
  }
}

// f·(f + 1) for f = (1 + x1 + … + xn)^20: FLINT's own call, and MultiPoly::mul
// on the same operands (our layer, pieces and budget polls included).
void product_rows(size_t nvars, const std::string& suffix, std::vector<std::pair<std::string, double>>& rows) {
  auto ctx = flint_context(nvars);
  fmpz_mpoly_ctx_struct* raw = ctx->get();
  FmpzMpoly s(ctx), f(ctx), f1(ctx);
  const char* names[] = {"x", "y", "z", "t"};
  fmpz_mpoly_set_str_pretty(s.get(), nvars == 3 ? "1+x+y+z" : "1+x+y+z+t", names, raw);
  fmpz_mpoly_pow_ui(f.get(), s.get(), 20, raw);
  fmpz_mpoly_add_ui(f1.get(), f.get(), 1, raw);
  const MultiPoly mf = MultiPoly::from_flint({}, [&] {
    auto p = std::make_unique<FmpzMpoly>(ctx);
    fmpz_mpoly_set(p->get(), f.get(), raw);
    return p;
  }());
  const MultiPoly mf1 = MultiPoly::add(mf, MultiPoly::from_constant({}, 1));
  // Alternately, so that a machine busy for a while slows both alike.
  double direct = 1e300, ours = 1e300;
  for (int round = 0; round < 3; ++round) {
    direct = std::min(direct, per_call_us([&] {
                        FmpzMpoly r(ctx);
                        fmpz_mpoly_mul(r.get(), f.get(), f1.get(), raw);
                      }));
    ours = std::min(ours, per_call_us([&] { MultiPoly::mul(mf, mf1); }));
  }
  rows.emplace_back("mul" + suffix, direct);
  rows.emplace_back("MultiPoly::mul" + suffix, ours);
}

}  // namespace

int main() {
  auto ctx = flint_context(3);
  fmpz_mpoly_ctx_struct* raw = ctx->get();
  std::vector<std::pair<std::string, double>> rows;
  product_rows(3, "", rows);
  product_rows(4, "4", rows);

  std::string tag;
  if (std::cin >> tag && tag == "cancel") {
    auto num = read_mpoly(std::cin, ctx), den = read_mpoly(std::cin, ctx);
    rows.emplace_back("cancel", per_call_us([&] {
                        FmpzMpoly g(ctx), a(ctx), b(ctx);
                        fmpz_mpoly_gcd(g.get(), num->get(), den->get(), raw);
                        fmpz_mpoly_divides(a.get(), num->get(), g.get(), raw);
                        fmpz_mpoly_divides(b.get(), den->get(), g.get(), raw);
                      }));
    std::cin >> tag;
    fmpz_poly_t a, b;
    fmpz_poly_init(a);
    fmpz_poly_init(b);
    read_poly(std::cin, a);
    read_poly(std::cin, b);
    rows.emplace_back("resultant", per_call_us([&] {
                        fmpz_t r;
                        fmpz_init(r);
                        fmpz_poly_resultant(r, a, b);
                        fmpz_clear(r);
                      }));
    fmpz_poly_clear(a);
    fmpz_poly_clear(b);
  }
  std::printf("{");
  for (size_t i = 0; i < rows.size(); ++i) std::printf("%s\"%s\": %.1f", i ? ", " : "", rows[i].first.c_str(), rows[i].second);
  std::printf("}\n");
}
