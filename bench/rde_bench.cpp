// Rational Risch differential equations y' + f·y = g over Q: time per
// equation. With no argument it runs planted equations by degree (random f
// and y, g := y' + f·y) and reports the share solved; with a file argument it
// reads one equation per line, "f_num ; f_den ; g_num ; g_den" (coefficients,
// constant term first), and prints "seconds outcome numerator ; denominator"
// per line for bench/rde_python.py (outcome S solved, N no solution, U undecided).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "integrate/risch/rde/rational.hpp"

using namespace quorvane;

namespace {

struct Timed {
  double seconds;
  RdeOutcome outcome;
};

Timed run(const QPoly& fn, const QPoly& fd, const QPoly& gn, const QPoly& gd) {
  double best = 1e100;
  RdeOutcome out = RdeNoSolution{};
  for (int rep = 0; rep < 3; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    out = solve_rational_rde(fn, fd, gn, gd);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return {best, out};
}

QPoly parse(const std::string& text) {
  std::istringstream is(text);
  QPoly p;
  for (std::string tok; is >> tok;) p.push_back(mpq_class(tok));
  return p;
}

std::string text(const QPoly& p) {
  std::string s;
  for (const auto& c : p) s += c.get_str() + " ";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
      std::vector<QPoly> parts;
      std::istringstream is(line);
      for (std::string part; std::getline(is, part, ';');) parts.push_back(parse(part));
      if (parts.size() != 4) continue;
      const Timed t = run(parts[0], parts[1], parts[2], parts[3]);
      if (const auto* s = std::get_if<RdeSolved>(&t.outcome))
        std::printf("%.9f S %s; %s\n", t.seconds, text(s->numerator).c_str(), text(s->denominator).c_str());
      else
        std::printf("%.9f %c\n", t.seconds, std::holds_alternative<RdeNoSolution>(t.outcome) ? 'N' : 'U');
    }
    return 0;
  }
  std::mt19937_64 rng(11);
  auto poly = [&](int deg) {
    QPoly p(static_cast<size_t>(deg) + 1);
    for (auto& c : p) c = long(rng() % 11) - 5;
    p.back() = 1;
    return p;
  };
  std::printf("%-8s %8s %14s\n", "degree", "solved", "median us");
  for (int d : {1, 2, 4, 8, 12, 16}) {
    std::vector<double> times;
    int solved = 0;
    const int cases = 20;
    for (int i = 0; i < cases; ++i) {
      const QPoly fn = poly(d), fd = poly(d), yn = poly(d), yd = poly(d);
      const QPoly gd = qpoly_mul(qpoly_mul(yd, yd), fd);
      const QPoly gn = qpoly_add(
          qpoly_mul(qpoly_sub(qpoly_mul(qpoly_derivative(yn), yd), qpoly_mul(yn, qpoly_derivative(yd))), fd),
          qpoly_mul(qpoly_mul(fn, yn), yd));
      const Timed t = run(fn, fd, gn, gd);
      solved += std::holds_alternative<RdeSolved>(t.outcome);
      times.push_back(t.seconds);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-8d %5d/%-2d %14.1f\n", d, solved, cases, times[times.size() / 2] * 1e6);
  }
}
