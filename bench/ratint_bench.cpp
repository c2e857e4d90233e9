// Rational-function integration over Q: time per integrand and the size of
// the answer (leaves of its expression tree). With no argument it runs its
// own table; with a file argument it reads one integrand per line,
// "numerator coefficients ; denominator coefficients" (constant term first),
// and prints "seconds leaves" per line for bench/ratint_python.py.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "integrate/rational/rational_integrate.hpp"
#include "kernel/children.hpp"
#include "poly/qpoly_convert.hpp"

using namespace quorvane;

namespace {

uint64_t leaves(const ExprPool& pool, ExprId e) {
  uint64_t n = 0, kids = 0;
  for_each_child(pool.node(e), Children::All, [&](ExprId c) {
    ++kids;
    n += leaves(pool, c);
  });
  return kids == 0 ? 1 : n;
}

// Best of a few runs, each in a fresh pool.
std::pair<double, uint64_t> run(const QPoly& num, const QPoly& den) {
  double best = 1e100;
  uint64_t size = 0;
  for (int rep = 0; rep < 3; ++rep) {
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real);
    const ExprId f = pool.mul({qpoly_to_expr(num, x, pool), pool.pow(qpoly_to_expr(den, x, pool), pool.integer_i32(-1))});
    const auto t0 = std::chrono::steady_clock::now();
    auto r = integrate_rational_function(f, x, pool);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r || !*r) return {-1, 0};
    best = std::min(best, s);
    size = leaves(pool, **r);
  }
  return {best, size};
}

QPoly parse(const std::string& text) {
  std::istringstream is(text);
  QPoly p;
  for (std::string tok; is >> tok;) p.push_back(mpq_class(tok));
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
      const auto cut = line.find(';');
      auto [s, n] = run(parse(line.substr(0, cut)), parse(line.substr(cut + 1)));
      std::printf("%.9f %llu\n", s, (unsigned long long)n);
    }
    return 0;
  }
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<long> coeff(-10, 10);
  struct Row { std::string name; QPoly num, den; };
  std::vector<Row> rows = {{"(x^4-3x^2+6)/(x^6-5x^4+5x^2+4)", {6, 0, -3, 0, 1}, {4, 0, 5, 0, -5, 0, 1}},
                           {"36/((x-2)(x^2-1)^2)", {36}, {-2, 1, 4, -2, -2, 1}}};
  QPoly pw{1};
  for (int k = 1; k <= 10; ++k) {
    pw = qpoly_mul(pw, {1, 1, 0, 1});
    rows.push_back({"1/(x^3+x+1)^" + std::to_string(k), {1}, pw});
  }
  for (int d : {5, 10, 20, 40}) {
    QPoly den(static_cast<size_t>(d) + 1), num(static_cast<size_t>(d));
    for (auto& c : den) c = coeff(rng);
    for (auto& c : num) c = coeff(rng);
    den.back() = 1;
    rows.push_back({"random degree " + std::to_string(d), num, den});
  }
  for (const auto& r : rows) {
    auto [s, n] = run(r.num, r.den);
    std::printf("%-36s %12.1f us %8llu leaves\n", r.name.c_str(), s * 1e6, (unsigned long long)n);
  }
}
