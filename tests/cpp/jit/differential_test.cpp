// Native code, the interpreter and gcc-compiled emitted C agree bit for bit on
// random expressions of + - * / powers and the host functions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "jit/c_emit.hpp"
#include "jit/compiled_fn.hpp"
#include "jit/tape.hpp"

using namespace quorvane;

namespace {

// Equal bits, or both NaN, or both zero: sums start from +0.0 in the
// evaluators, so a sum of negative zeros is +0.0 there and -0.0 in C.
bool same(double a, double b) {
  // NaN has many bit patterns and is unequal even to itself, so neither the bit test nor == would
  // accept two NaN results. It needs the middle clause.
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b)) ||
         (a == 0 && b == 0);
}

// Builds random expression trees in a pool that it holds by reference and that has to outlive it.
// Expressions and, in most tests, sample points come from the one public generator, so an added or
// removed draw changes everything generated after it.
class RandomExpressions {
 public:
  RandomExpressions(ExprPool& p, std::vector<ExprId> vars, std::vector<std::string_view> functions)
      : p_(p), vars_(std::move(vars)), functions_(std::move(functions)) {}

  ExprId make(int depth) {
    // Depth 0 forces a leaf, which ends the recursion. Above it one call in five stops early, so
    // the trees vary in shape.
    if (depth == 0 || pick(5) == 0) return leaf();
    // Of five equal chances two go to sums and one each to products, powers and function calls.
    switch (pick(5)) {
      case 0:
      case 1: return nary(depth, true);
      case 2: return nary(depth, false);
      case 3: {
        const ExprId base = make(depth - 1);
        // Half of the powers have a whole exponent from −2 to 4, the others a multiple of one half
        // from −3/2 to 3/2. Negative bases and zero therefore lead to NaN and infinity as well.
        static const int kInts[] = {-2, -1, 0, 1, 2, 3, 4};
        ExprId e = pick(2) ? p_.integer_i64(kInts[pick(7)]) : p_.rational_i32(int32_t(pick(7)) - 3, 2);
        return p_.pow(base, e);
      }
      default: {
        // The argument is built in a statement of its own. Inside the call below, C++ would leave
        // open whether it or the function is drawn first.
        const ExprId a = make(depth - 1);
        return p_.func(functions_[pick(functions_.size())], {a});
      }
    }
  }

  // The fixed seed makes a run repeatable with the same build.
  std::mt19937_64 rng{20261214};

 private:
  // Uniform from 0 to n − 1. n must not be 0, since n − 1 would wrap around, so neither the
  // variables nor the function names may be empty.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

  ExprId leaf() {
    switch (pick(4)) {
      // Integers from −3 to 5. The cast to a signed type comes before the subtraction, as size_t
      // would wrap below zero.
      case 0: return p_.integer_i64(int64_t(pick(9)) - 3);
      case 1: return p_.rational_i32(int32_t(pick(19)) - 9, int32_t(pick(6)) + 2);
      case 2: return p_.float_(53, std::uniform_real_distribution<double>(-4, 4)(rng));
      default: return vars_[pick(vars_.size())];
    }
  }

  ExprId nary(int depth, bool add) {
    std::vector<ExprId> kids;
    // The number of operands, 2 or 3, is drawn once in the loop's initialiser and not again on
    // each pass.
    for (size_t i = 0, k = 2 + pick(2); i < k; ++i) {
      ExprId c = make(depth - 1);
      // Quotients enter products as reciprocals.
      if (!add && pick(3) == 0) c = p_.pow(c, p_.integer_i64(-1));
      kids.push_back(c);
    }
    return add ? p_.add(kids) : p_.mul(kids);
  }

  ExprPool& p_;
  std::vector<ExprId> vars_;
  std::vector<std::string_view> functions_;
};

TEST(Differential, NativeInterpreterAndEmittedCAgree) {
  // A nonzero status means that gcc cannot be run, and the test is skipped instead of failing.
  if (std::system("gcc --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "gcc not available";
  ExprPool p;
  const std::vector<ExprId> vars{p.symbol("x", Domain::Real), p.symbol("y", Domain::Real)};
  const std::vector<std::string> names{"x", "y"};
  RandomExpressions gen(p, vars,
                        {"sin", "cos", "exp", "log", "sqrt", "tan", "abs", "sinh", "cosh", "tanh", "asin", "acos",
                         "atan", "floor", "ceil", "round", "sign"});
  constexpr int kExpressions = 300;
  std::vector<ExprId> exprs;
  std::string source = "#include <math.h>\n\n";
  for (int i = 0; i < kExpressions; ++i) {
    exprs.push_back(gen.make(5));
    // Function i is called f plus its number, the name under which dlsym looks it up later. The
    // parameters follow the order of vars.
    auto text = emit_c_expr(p, exprs.back(), vars, names, "f" + std::to_string(i));
    ASSERT_TRUE(text) << text.error().message();
    source += *text + "\n";
  }
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() / ("quorvane_diff_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before gcc reads it.
  std::ofstream(dir / "gen.c") << source;
  // -fno-builtin: the library's functions at run time, never the compiler's folded values.
  const std::string cmd = "gcc -std=c11 -Wall -Werror -O2 -fno-builtin -shared -fPIC -o " + (dir / "gen.so").string() +
                          " " + (dir / "gen.c").string() + " -lm";
  // The command carries -Wall and -Werror, so a mere warning in the emitted text fails the test
  // too.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "emitted C did not compile:\n" << source.substr(0, 2000);
  // RTLD_NOW resolves all symbols while loading, so an unknown function in the emitted code is
  // reported here and not in the middle of the comparison.
  void* lib = dlopen((dir / "gen.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();

  std::uniform_real_distribution<double> coordinate(-3, 3);
  int compared = 0;
  for (int i = 0; i < kExpressions; ++i) {
    // The cast has to match the emitted signature, one double for each entry of names. The pointer
    // is valid only until dlclose.
    auto c_fn = reinterpret_cast<double (*)(double, double)>(dlsym(lib, ("f" + std::to_string(i)).c_str()));
    ASSERT_NE(c_fn, nullptr);
    auto native = compile_with_options(exprs[i], vars, p, {std::nullopt, true});
    auto interpreted = compile_with_options(exprs[i], vars, p, {std::nullopt, false});
    // A refused native compilation falls back to the interpreter without an error. Without this
    // check the interpreter would then be compared with itself.
    ASSERT_TRUE(native->is_native());
    for (int k = 0; k < 8; ++k) {
      // The first of the eight points has y = 0, to reach divisions by zero and logarithms of zero
      // that random coordinates would hardly hit.
      const std::vector<double> at{coordinate(gen.rng), k == 0 ? 0.0 : coordinate(gen.rng)};
      const double a = native->call(at), b = interpreted->call(at), c = c_fn(at[0], at[1]);
      ASSERT_TRUE(same(a, b) && same(a, c)) << "f" << i << " at (" << at[0] << ", " << at[1] << "): native " << a
                                            << ", interpreter " << b << ", C " << c << "\n"
                                            << *emit_c_expr(p, exprs[i], vars, names, "f");
      ++compared;
    }
  }
  dlclose(lib);
  std::filesystem::remove_all(dir);
  // 300 expressions at 8 points make 2400 comparisons, which shows that no expression was passed
  // over.
  EXPECT_EQ(compared, kExpressions * 8);
}

TEST(Differential, NativeAndInterpreterAgreeOnFunctionsWithoutCText) {
  ExprPool p;
  const std::vector<ExprId> vars{p.symbol("x", Domain::Real)};
  RandomExpressions gen(p, vars, {"asinh", "acosh", "atanh", "exp", "log"});
  std::uniform_real_distribution<double> coordinate(-2, 2);
  for (int i = 0; i < 150; ++i) {
    const ExprId e = gen.make(4);
    auto native = compile_with_options(e, vars, p, {std::nullopt, true});
    auto interpreted = compile_with_options(e, vars, p, {std::nullopt, false});
    ASSERT_TRUE(native->is_native());
    const std::vector<double> points{coordinate(gen.rng), coordinate(gen.rng), coordinate(gen.rng)};
    std::vector<double> bulk(points.size());
    // With one variable the flat layout is just the list of points. Below, both this batch result
    // and the single call are held against the interpreter.
    native->call_batch_flat(points, bulk);
    for (size_t k = 0; k < points.size(); ++k) {
      const double b = interpreted->call(std::vector<double>{points[k]});
      ASSERT_TRUE(same(bulk[k], b)) << diagnostic_text(p.node(e)) << " at " << points[k];
      ASSERT_TRUE(same(native->call(std::vector<double>{points[k]}), b));
    }
  }
}

// Points where the arithmetic meets signed zeros, infinities, NaN, overflow
// and subnormals, mixed with ordinary ones: native code (its bulk loop over
// column slices and its scalar entry) and the interpreter give the same bits,
// zeros' signs included.
TEST(Differential, NativeAndInterpreterAgreeAtSpecialPoints) {
  ExprPool p;
  const std::vector<ExprId> vars{p.symbol("x", Domain::Real), p.symbol("y", Domain::Real)};
  RandomExpressions gen(p, vars,
                        {"sin", "cos", "exp", "log", "sqrt", "tan", "abs", "sinh", "cosh", "tanh", "asin", "acos",
                         "atan", "asinh", "acosh", "atanh", "floor", "ceil", "round", "sign"});
  const double inf = HUGE_VAL, nan = std::numeric_limits<double>::quiet_NaN();
  const double special[] = {0.0, -0.0, 1.0, -1.0, 0.5, -2.5, inf, -inf, nan, 1e300, -1e300, 1e-310, 710.0, -745.5};
  std::uniform_real_distribution<double> coordinate(-4, 4);
  // The 14 special values take the indices 0 to 13, and 14 to 27 mean an ordinary coordinate, so
  // about half of the draws are special.
  std::uniform_int_distribution<size_t> which(0, 2 * std::size(special) - 1);
  auto point = [&] { const size_t k = which(gen.rng); return k < std::size(special) ? special[k] : coordinate(gen.rng); };
  // Stricter than same: 0.0 and −0.0 count as different here, which is possible because the
  // emitted C takes no part in this test.
  auto bits_equal = [](double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
  };
  constexpr size_t kPoints = 5000;  // more than one slice of a column batch
  std::vector<double> xs(kPoints), ys(kPoints), got(kPoints);
  size_t non_finite = 0, zeros = 0;
  for (int i = 0; i < 120; ++i) {
    const ExprId e = gen.make(4);
    auto native = compile_with_options(e, vars, p, {std::nullopt, true});
    auto interpreted = compile_with_options(e, vars, p, {std::nullopt, false});
    ASSERT_TRUE(native->is_native());
    for (size_t k = 0; k < kPoints; ++k) xs[k] = point(), ys[k] = point();
    const std::span<const double> columns[] = {xs, ys};
    native->call_batch(columns, got);
    for (size_t k = 0; k < kPoints; ++k) {
      const std::vector<double> at{xs[k], ys[k]};
      const double want = interpreted->call(at);
      // got comes from the column batch and the call from the scalar entry, two ways into native
      // code that each have to match the interpreter.
      ASSERT_TRUE(bits_equal(got[k], want) && bits_equal(native->call(at), want))
          << diagnostic_text(p.node(e)) << " at (" << xs[k] << ", " << ys[k] << "): native " << got[k]
          << ", interpreter " << want;
      non_finite += !std::isfinite(want);
      zeros += want == 0;
    }
  }
  // These floors are set against 600,000 evaluations. They keep the test from passing on
  // expressions that hardly ever reach the special cases.
  EXPECT_GT(non_finite, 10000u);  // the special points did produce infinities and NaN
  EXPECT_GT(zeros, 1000u);
}

// The interpreter's tape follows the tree evaluator's rules, also for
// functions without native code (gamma, erf), names the registry lacks, an
// input that is not a symbol (computed from its children, as the evaluator
// does) and a symbol that is not an input.
TEST(Differential, TapeGivesTheTreeEvaluatorsValues) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real), z = p.symbol("z", Domain::Real);
  const ExprId x_plus_1 = p.add({x, p.integer_i64(1)});
  const std::vector<ExprId> inputs{x, y, x_plus_1, y};  // y twice: the later slot wins
  RandomExpressions gen(p, {x, y, x_plus_1},
                        {"sin", "exp", "log", "sqrt", "atanh", "gamma", "erf", "sign", "round", "no_such"});
  const double special[] = {0.0, -0.0, 1.0, -2.5, HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::quiet_NaN(), 1e300};
  std::uniform_int_distribution<size_t> which(0, std::size(special) - 1);
  // Three fixed expressions come first, so that a symbol without an input slot, an input that is
  // itself a sum, and a plain sum of two inputs are always covered.
  std::vector<ExprId> exprs{p.add({x, z}), p.mul({x_plus_1, y}), p.add({x, y})};
  for (int i = 0; i < 200; ++i) exprs.push_back(gen.make(4));
  for (ExprId e : exprs) {
    // The return type is spelled out because a lambda would otherwise return the node by value, as
    // a copy, instead of a reference into the pool.
    auto tape = Tape::build(e, inputs, [&](ExprId id) -> const ExprData& { return p.node(id); });
    ASSERT_TRUE(tape) << diagnostic_text(p.node(e));
    std::vector<double> scratch;
    for (int k = 0; k < 6; ++k) {
      // Slot 2 belongs to x + 1 but holds 7.0, a value that x + 1 takes at none of the points
      // used. Tape and tree agree only if they treat this input alike.
      double at[] = {-0.0, -0.0, 7.0, -0.0};  // first a sum of negative zeros: +0.0 from the +0.0 start
      if (k > 0) at[0] = special[which(gen.rng)], at[1] = special[which(gen.rng)], at[3] = special[which(gen.rng)];
      // The tree is given y from slot 3, the later of its two slots, so a tape that read slot 1
      // would differ. Where the tree has no value, the tape has to return NaN.
      const double want = try_eval_f64(e, {{x, at[0]}, {y, at[3]}, {x_plus_1, at[2]}}, p).value_or(NAN);
      const double got = tape->run(at, 1, scratch);
      ASSERT_TRUE(std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want) || (std::isnan(got) && std::isnan(want)))
          << diagnostic_text(p.node(e)) << " at (" << at[0] << ", " << at[3] << "): tape " << got << ", tree " << want;
    }
  }
  const ExprId pw = p.piecewise({{p.lt(x, p.integer_i64(0)), x}}, y);
  // A tape cannot hold a piecewise, so build reports failure instead of giving a tape with other
  // values.
  EXPECT_FALSE(Tape::build(pw, inputs, [&](ExprId id) -> const ExprData& { return p.node(id); }));
}

}  // namespace

// An expression small enough for the interpreter compiles on its first large
// batch; that batch and every later call give the interpreter's values exactly.
TEST(Differential, LazilyCompiledBatchesKeepTheInterpretersBits) {
  ExprPool p;
  const std::vector<ExprId> vars{p.symbol("x", Domain::Real), p.symbol("y", Domain::Real)};
  RandomExpressions gen(p, vars,
                        {"sin", "cos", "exp", "log", "sqrt", "tan", "abs", "sinh", "cosh", "tanh", "asin", "acos",
                         "atan", "asinh", "acosh", "atanh", "floor", "ceil", "round", "sign"});
  std::uniform_real_distribution<double> coordinate(-3, 3);
  int turned_native = 0;
  for (int i = 0; i < 50; ++i) {
    const ExprId e = gen.make(4);
    // Larger expressions are compiled at once and have no lazy step to observe.
    if (count_reachable_nodes(e, p) > kNativeNodeThreshold) continue;
    auto lazy = compile_expr_default(e, vars, p);
    auto interpreted = compile_with_options(e, vars, p, {std::nullopt, false});
    ASSERT_FALSE(lazy->is_native());
    const size_t n = kLazyNativeNodeEvaluations / 2;  // above the break-even of every expression of 2+ nodes
    // The flat layout is column by column: the first n values are x and the next n are y, so point
    // k is flat[k] and flat[n + k].
    std::vector<double> flat(2 * n);
    for (double& v : flat) v = coordinate(gen.rng);
    std::vector<double> got(n), want(n);
    lazy->call_batch_flat(flat, got);
    interpreted->call_batch_flat(flat, want);
    ASSERT_FALSE(interpreted->is_native());
    // Counted and not asserted for each expression, since one that is only a leaf may stay below
    // the limit and remain interpreted.
    turned_native += lazy->is_native();
    for (size_t k = 0; k < n; ++k)
      ASSERT_TRUE(std::bit_cast<uint64_t>(got[k]) == std::bit_cast<uint64_t>(want[k]) ||
                  (std::isnan(got[k]) && std::isnan(want[k])))
          << diagnostic_text(p.node(e)) << " at (" << flat[k] << ", " << flat[n + k] << "): " << got[k] << " vs "
          << want[k];
    // Point 0 again, now as a single call after the batch, which runs natively if the batch caused
    // compilation.
    const std::vector<double> at{flat[0], flat[n]};
    ASSERT_TRUE(same(lazy->call(at), want[0]));
  }
  // More than half of the 50 rounds must have switched, otherwise the comparison would mostly set
  // the interpreter against itself.
  EXPECT_GT(turned_native, 25);
}
