#include "simplify/realness.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <array>
#include <string_view>
#include <vector>

#include "kernel/children.hpp"
#include "simplify/node_tests.hpp"

namespace quorvane {

namespace {

bool symbol_real(Domain d) {
  return d == Domain::Real || d == Domain::Integer || d == Domain::Positive || d == Domain::NonNegative;
}

template <size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

double float_value(const BigFloat& f) { return mpfr_get_d(f.inner.get(), MPFR_RNDN); }

// The signs an expression can take, as a set: bit 0 negative, bit 1 zero, bit 2 positive.
constexpr unsigned kNeg = 1, kZero = 2, kPos = 4, kAny = 7;

unsigned sign_of_number(int s) { return s < 0 ? kNeg : s == 0 ? kZero : kPos; }

// The signs of a + b and of a·b for a, b drawn from the sets s and t.
unsigned combine(unsigned s, unsigned t, bool product) {
  unsigned out = 0;
  for (int a = -1; a <= 1; ++a) {
    if (!(s & sign_of_number(a))) continue;
    for (int b = -1; b <= 1; ++b) {
      if (!(t & sign_of_number(b))) continue;
      if (product) out |= sign_of_number(a * b);
      else if (a == -b && a != 0) out |= kAny;
      else out |= sign_of_number(a + b);
    }
  }
  return out;
}

// The three depth-bounded tests share one walk. Most calls look at a handful
// of nodes; past kMemoAfter visits the answers are kept by (node, depth), so a
// graph of shared levels costs its node count times the depth, not its paths.
class RealnessWalk {
 public:
  explicit RealnessWalk(const ExprPool& pool) : pool_(pool) {}

  // A depth budget of 0 knows nothing: every sign, and neither property.
  unsigned sign_set(ExprId id, int depth) { return memoized(signs_, id, depth, kAny, &RealnessWalk::sign_set_here); }
  bool known_real(ExprId id, int depth) { return memoized(reals_, id, depth, false, &RealnessWalk::known_real_here); }
  // Real by the domains, more widely than known_real (which the root rules
  // read): a symbol declared nonzero, the logarithm of a positive quantity
  // and the root of a non-negative one count too.
  bool real_valued(ExprId id, int depth) {
    return memoized(real_valued_, id, depth, false, &RealnessWalk::real_valued_here);
  }
  bool known_nonnegative(ExprId id, int depth) {
    return memoized(nonnegatives_, id, depth, false, &RealnessWalk::known_nonnegative_here);
  }

 private:
  static constexpr unsigned kMemoAfter = 256;
  template <class T>
  using Memo = absl::flat_hash_map<std::pair<ExprId, int>, T>;

  template <class T>
  T memoized(Memo<T>& memo, ExprId id, int depth, T unknown, T (RealnessWalk::*here)(ExprId, int)) {
    if (depth <= 0) return unknown;
    if (++visits_ <= kMemoAfter) return (this->*here)(id, depth);
    if (auto it = memo.find({id, depth}); it != memo.end()) return it->second;
    const T v = (this->*here)(id, depth);
    memo.emplace(std::pair{id, depth}, v);
    return v;
  }

  // The signs u − 1 can take: the numbers of a sum gathered, the other terms by
  // their own signs (so log u > 0 for u = 1 + a positive quantity).
  unsigned sign_set_less_one(ExprId u, int depth) {
    if (auto v = exact_value(pool_, u)) return sign_of_number(sgn(*v - 1));
    const auto* a = std::get_if<node::Add>(&pool_.node(u));
    if (!a) return kAny;
    mpq_class constant = -1;
    unsigned rest = kZero;
    for (ExprId c : a->children) {
      if (auto v = exact_value(pool_, c)) {
        constant += *v;
        continue;
      }
      rest = combine(rest, sign_set(c, depth - 1), false);
      if (rest == kAny) return kAny;
    }
    return combine(sign_of_number(sgn(constant)), rest, false);
  }

  unsigned sign_set_here(ExprId id, int depth) {
    if (auto v = exact_value(pool_, id)) return sign_of_number(sgn(*v));
    const ExprData& n = pool_.node(id);
    switch (kind_of(n)) {
      case NodeKind::Symbol:
        switch (std::get<node::Symbol>(n).domain) {
          case Domain::Positive: return kPos;
          case Domain::NonNegative: return kZero | kPos;
          case Domain::NonZero: return kNeg | kPos;
          default: return kAny;
        }
      case NodeKind::Float: {
        const double v = float_value(std::get<node::Float>(n).value);
        return v < 0 ? kNeg : v == 0 ? kZero : kPos;
      }
      case NodeKind::Add:
      case NodeKind::Mul: {
        const bool product = kind_of(n) == NodeKind::Mul;
        unsigned s = product ? kPos : kZero;
        for (ExprId c : operands_of(pool_, id)) {
          s = combine(s, sign_set(c, depth - 1), product);
          if (s == kAny) return kAny;
        }
        return s;
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        const unsigned b = sign_set(p.base, depth - 1);
        const auto k = exact_value(pool_, p.exp);
        if (!k) return b == kPos && known_real(p.exp, depth - 1) ? kPos : kAny;
        // A negative exponent is defined only where the base is not zero.
        const unsigned defined = sgn(*k) < 0 ? b & ~kZero : b;
        if (k->get_den() != 1) return (b & kNeg) ? kAny : defined;
        // An even power is never negative only for a real base: (1 + i)² = 2i
        // and i² = −1, while the sign set of a complex base is every sign.
        if (mpz_even_p(k->get_num_mpz_t()))
          return real_valued(p.base, depth - 1) ? (defined & kZero) | ((defined & (kNeg | kPos)) ? kPos : 0) : kAny;
        return defined;
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        // W's lower branch lies below −1 wherever it is real.
        if (f.name == "lambert_w" && f.args.size() == 2) {
          const auto k = exact_value(pool_, f.args[1]);
          if (k && *k == -1) return kNeg;
          if (!k || *k != 0) return kAny;
        }
        if (f.name != "lambert_w" && f.args.size() != 1) return kAny;
        if (f.name == "exp" || f.name == "cosh") return known_real(f.args[0], depth - 1) ? kPos : kAny;
        const unsigned a = sign_set(f.args[0], depth - 1);
        // The principal branch has the sign of its argument wherever it is real.
        if (f.name == "lambert_w") return a;
        if (f.name == "sqrt") return (a & kNeg) ? kAny : a;
        if (f.name == "abs") return (a & kZero) | ((a & (kNeg | kPos)) ? kPos : 0);
        if (f.name == "log") {
          // Real only for a positive argument; then log u has the sign of u − 1.
          const unsigned less_one = sign_set_less_one(f.args[0], depth);
          return less_one == kPos || a == kPos ? less_one : kAny;
        }
        return kAny;
      }
      default: return kAny;
    }
  }

  bool known_real_here(ExprId id, int depth) { return real_here(id, depth, false); }
  bool real_valued_here(ExprId id, int depth) { return real_here(id, depth, true); }
  bool real(ExprId id, int depth, bool wide) { return wide ? real_valued(id, depth) : known_real(id, depth); }

  bool real_here(ExprId id, int depth, bool wide) {
    const ExprData& n = pool_.node(id);
    switch (kind_of(n)) {
      case NodeKind::Symbol: {
        const Domain d = std::get<node::Symbol>(n).domain;
        return symbol_real(d) || (wide && d == Domain::NonZero);
      }
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: return true;
      case NodeKind::Add:
      case NodeKind::Mul:
        for (ExprId c : operands_of(pool_, id))
          if (!real(c, depth - 1, wide)) return false;
        return true;
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        if (!real(p.base, depth - 1, wide)) return false;
        NodeKind ek = pool_.kind(p.exp);
        if (ek == NodeKind::Integer) return true;
        if (ek == NodeKind::Rational) return known_nonnegative(p.base, depth - 1);
        return false;
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        if (f.args.size() != 1) return false;
        if (wide && (f.name == "log" || f.name == "ln")) return sign_set(f.args[0], depth - 1) == kPos;
        if (wide && f.name == "sqrt") return known_nonnegative(f.args[0], depth - 1);
        static constexpr std::array<std::string_view, 10> kReal = {"abs",  "sin",  "cos",  "tan",  "exp",
                                                                   "erf",  "sinh", "cosh", "tanh", "atan"};
        return one_of(f.name, kReal) && real(f.args[0], depth - 1, wide);
      }
      default: return false;
    }
  }

  bool known_nonnegative_here(ExprId id, int depth) {
    const ExprData& n = pool_.node(id);
    switch (kind_of(n)) {
      case NodeKind::Symbol: {
        Domain d = std::get<node::Symbol>(n).domain;
        return d == Domain::Positive || d == Domain::NonNegative;
      }
      case NodeKind::Integer:
      case NodeKind::Rational: return sgn(*exact_value(pool_, id)) >= 0;
      case NodeKind::Add:
      case NodeKind::Mul:
        for (ExprId c : operands_of(pool_, id))
          if (!known_nonnegative(c, depth - 1)) return false;
        return true;
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        if (known_nonnegative(p.base, depth - 1) && known_real(p.exp, depth - 1)) return true;
        if (const mpz_class* e = integer_of(pool_, p.exp); e && mpz_even_p(e->get_mpz_t()))
          return known_real(p.base, depth - 1);
        return false;
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        if (f.args.size() != 1) return false;
        if (f.name == "abs") return true;
        if (f.name == "exp" || f.name == "cosh") return known_real(f.args[0], depth - 1);
        if (f.name == "sqrt") return known_nonnegative(f.args[0], depth - 1);
        return false;
      }
      default: return false;
    }
  }

  const ExprPool& pool_;
  unsigned visits_ = 0;
  Memo<unsigned> signs_;
  Memo<bool> reals_, real_valued_, nonnegatives_;
};

}  // namespace

std::optional<int> sign_by_domains(const ExprPool& pool, ExprId id) {
  switch (RealnessWalk(pool).sign_set(id, 64)) {
    case kNeg: return -1;
    case kZero: return 0;
    case kPos: return 1;
    default: return std::nullopt;
  }
}

bool nonnegative_by_domains(const ExprPool& pool, ExprId id) {
  const unsigned s = RealnessWalk(pool).sign_set(id, 64);
  return s != 0 && (s & kNeg) == 0;
}

bool is_known_real(const ExprPool& pool, ExprId id, int depth) { return RealnessWalk(pool).known_real(id, depth); }

bool is_known_nonnegative(const ExprPool& pool, ExprId id, int depth) {
  return RealnessWalk(pool).known_nonnegative(id, depth);
}

bool is_nonnegative_atom(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* s = std::get_if<node::Symbol>(&n)) return s->domain == Domain::Positive || s->domain == Domain::NonNegative;
  if (auto v = exact_value(pool, id)) return sgn(*v) >= 0;
  if (const auto* f = std::get_if<node::Float>(&n)) return float_value(f->value) >= 0;
  return false;
}

bool is_positive_atom(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* s = std::get_if<node::Symbol>(&n)) return s->domain == Domain::Positive;
  if (auto v = exact_value(pool, id)) return sgn(*v) > 0;
  if (const auto* f = std::get_if<node::Float>(&n)) return float_value(f->value) > 0;
  return false;
}

bool is_integer_exponent(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (kind_of(n) == NodeKind::Integer) return true;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value.inner.get_den() == 1;
  return false;
}

bool is_real_valued(const ExprPool& pool, ExprId root) {
  // Every visited node must pass its local test; children are queued. Shared
  // subtrees are checked once.
  std::vector<ExprId> stack{root};
  absl::flat_hash_set<ExprId> seen;
  while (!stack.empty()) {
    ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    const ExprData& n = pool.node(id);
    switch (kind_of(n)) {
      case NodeKind::Symbol:
        if (std::get<node::Symbol>(n).domain == Domain::Complex) return false;
        continue;
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        if (!is_integer_exponent(pool, p.exp) && !is_nonnegative_atom(pool, p.base)) return false;
        break;
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        // A logarithm of a real quantity positive by its structure and its
        // symbols' domains, and the principal W of a real quantity not
        // negative by them, are real (the argument is walked on). A root of
        // a non-negative atom is real; its argument needs no walk.
        if (f.name == "ln" || f.name == "log") {
          if (f.args.size() != 1 || sign_by_domains(pool, f.args[0]) != 1) return false;
          break;
        }
        if (f.name == "lambert_w") {
          if (f.args.size() != 1 || !nonnegative_by_domains(pool, f.args[0])) return false;
          break;
        }
        if (f.name == "sqrt") {
          if (f.args.size() != 1 || !is_nonnegative_atom(pool, f.args[0])) return false;
          continue;
        }
        // Real at every real point where they are defined. The others leave the
        // real line somewhere (asin past ±1, li below 0, dilog past 1, W below
        // −1/e, Ci and Chi below 0, the elliptic integrals past m = 1), and an
        // unknown function may be complex anywhere.
        static constexpr std::array<std::string_view, 35> kRealOnReals = {
            "sin",       "cos",       "tan",      "sinh",       "cosh",    "tanh",    "atan",     "asinh",
            "exp",       "erf",       "erfc",     "gamma",      "digamma", "trigamma", "bessel_j0", "bessel_j1",
            "fresnels",  "fresnelc",  "Si",       "Shi",        "Ei",      "abs",     "sign",     "heaviside",
            "diracdelta", "floor",    "ceil",     "round",      "atan2",   "min",     "max",      "re",
            "im",        "arg",       "conjugate"};
        if (!one_of(f.name, kRealOnReals)) return false;
        break;
      }
      default: break;
    }
    for_each_child(n, Children::All, [&](ExprId c) { stack.push_back(c); });
  }
  return true;
}

}  // namespace quorvane
