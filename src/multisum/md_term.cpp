/*
 * Reads a summand into a product form and derives from it the quotient of the shifted term by the
 * term itself. The product has one rational function, one exponential ratio for each variable, and
 * integer powers of Γ at integer-affine arguments. parse_md_term first tries to read an expression
 * as a plain rational function, and otherwise splits products, powers and functions and merges the
 * pieces; md_shift_quotient then needs just the merged term. Limits on depth, exponents, bit sizes
 * and shifts are tested along the way, and passing one is reported to the caller as a refusal.
 */
#include "multisum/md_term.hpp"

#include <absl/container/flat_hash_map.h>

#include <limits>

#include "budget/budget.hpp"
#include "errors/analysis_codes.hpp"
#include "kernel/display.hpp"
#include "poly/size_estimate.hpp"
#include "simplify/gamma_form.hpp"

namespace quorvane::multisum {

namespace {

// Each of the recursive walks below counts its own depth against this limit; a walk started by
// another one begins again at 0.
constexpr int kMaxDepth = 64;
// Applies to literal exponents and to runs of equal factors alike, so x^40 and forty copies of x
// in one product are both refused.
constexpr int32_t kMaxIntPower = 32;
constexpr size_t kMaxBits = 4096;
// Bounds the exponent in rational_pow, and with it the coefficients of an exponential: 2^(2000·n)
// would need the ratio 2^2000 and is refused.
constexpr int64_t kMaxRationalPower = 1024;
// A shift by s multiplies |s| affine factors together, so this bounds the degree that one gamma
// factor adds before its exponent is applied.
constexpr int64_t kMaxGammaShift = 512;

bool within_bits(const mpq_class& q) {
  return mpz_sizeinbase(q.get_num_mpz_t(), 2) <= kMaxBits && mpz_sizeinbase(q.get_den_mpz_t(), 2) <= kMaxBits;
}

// An integer literal within signed 32 bits.
std::optional<int32_t> small_int(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.node(e));
  if (!i || !i->value.fits_i64()) return std::nullopt;
  const int64_t v = i->value.to_i64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return int32_t(v);
}

// Slot 0 for n and t + 1 for an index is the variable order used in every exponent key and
// coefficient vector here.
std::optional<size_t> variable_slot(ExprId e, const Vars& v) {
  if (e == v.n) return 0;
  for (size_t t = 0; t < v.indices.size(); ++t)
    if (e == v.indices[t]) return t + 1;
  return std::nullopt;
}

std::string printed(const ExprPool& pool, ExprId e) { return message_text(pool, e); }

std::optional<MdRatFunc> product(const MdRatFunc& a, const MdRatFunc& b) {
  auto n = MdPoly::mul(a.num, b.num), d = MdPoly::mul(a.den, b.den);
  if (!n || !d) return std::nullopt;
  return MdRatFunc{std::move(*n), std::move(*d)};
}

// The polynomial of an affine gamma argument: constant first, then the terms.
MdPoly affine_poly(const MdGammaFactor& g, size_t nvars) {
  MdPoly p = MdPoly::constant(g.constant, nvars);
  for (size_t i = 0; i < g.coefficients.size(); ++i)
    if (g.coefficients[i] != 0)
      p = MdPoly::add(p, MdPoly::scale(MdPoly::variable(i, nvars), mpq_class(mpz_class(static_cast<long>(g.coefficients[i])))));
  return p;
}

std::expected<MdTerm, TelescopingError> function_factor(const node::Func& f, const Vars& v, ExprPool& pool) {
  const size_t m = v.indices.size();
  auto args = gamma_powers_of(pool, f);
  if (!args)
    return std::unexpected(not_proper("function `" + f.name + "/" + std::to_string(f.args.size()) +
                                      "` is not part of the proper hypergeometric class (supported: gamma, factorial, "
                                      "binomial, pochhammer)"));
  // The function ends up wholly in gamma_factors, with the rational part and the ratios left at 1.
  // Γ(n + 1/2) is accepted, since just the coefficients must be integers; Γ(n/2) is not.
  MdTerm out = MdTerm::neutral(m);
  for (const GammaPower& a : *args) {
    auto form = parse_affine_form(a.argument, v, pool);
    if (!form)
      return std::unexpected(not_proper("gamma argument " + printed(pool, a.argument) + " is not integer-affine in the bound indices"));
    out.gamma_factors.push_back({form->coefficients, form->constant, a.exponent});
  }
  return out;
}

}  // namespace

std::string TelescopingError::display() const { return coded().message; }

errors::CodedError TelescopingError::coded() const {
  return errors::coded(errors::kTelescoping2dErrors, variant, {message});
}

// The unit for products of terms: all ratios and the rational part are 1 and there are no gamma
// factors. The variable count is m + 1 because n takes a slot of its own.
MdTerm MdTerm::neutral(size_t m) {
  MdTerm t;
  t.index_ratios.assign(m, mpq_class(1));
  t.index_count = m;
  t.rational = MdRatFunc::one(m + 1);
  return t;
}

std::optional<MdTerm> MdTerm::pow(const MdTerm& t, int32_t k) {
  if (k > kMaxIntPower || k < -kMaxIntPower) return std::nullopt;
  MdTerm out = t;
  for (auto& g : out.gamma_factors) {
    // Exponents multiply across nested powers, up to 32-fold a level, so seven levels of ^32 would
    // reach 2^35. The product is taken in 64 bits and tested before it is narrowed.
    const int64_t e = int64_t(g.exponent) * k;
    if (e > std::numeric_limits<int32_t>::max() || e < std::numeric_limits<int32_t>::min()) return std::nullopt;
    g.exponent = int32_t(e);
  }
  for (auto& r : out.index_ratios) {
    auto p = rational_pow(r, k);
    if (!p) return std::nullopt;
    r = *p;
  }
  auto nr = rational_pow(out.n_ratio, k);
  if (!nr) return std::nullopt;
  out.n_ratio = *nr;
  // Fails for a zero rational part under a negative k, since that would divide by zero.
  auto rp = MdRatFunc::pow(t.rational, k);
  if (!rp) return std::nullopt;
  out.rational = std::move(*rp);
  return out;
}

namespace {

// Reads each shared node once: twenty levels of m + m·x are a polynomial of
// degree 21 in a few dozen nodes, and 2^20 paths from the top.
class RationalReader {
 public:
  RationalReader(const Vars& vars, const ExprPool& expressions) : v(vars), pool(expressions) {}

  std::optional<MdRatFunc> of(ExprId e, int depth) {
    // Refusals are remembered as well, so a shared node that cannot be read is not walked again.
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    std::optional<MdRatFunc> r = read(e, depth);
    // Stored after read has returned, because the recursion inserts into the same map and may move
    // its entries.
    memo.emplace(e, r);
    return r;
  }

 private:
  std::optional<MdRatFunc> read(ExprId e, int depth);

  // Both are held by reference and must outlive the reader. The memo is good for this one set of
  // variables, since the slots decide what each node means.
  const Vars& v;
  const ExprPool& pool;
  absl::flat_hash_map<ExprId, std::optional<MdRatFunc>> memo;
};

std::optional<MdRatFunc> RationalReader::read(ExprId e, int depth) {
  budget_poll();
  if (depth > kMaxDepth) return std::nullopt;
  const size_t nv = v.nvars();
  // Tested before the node kind, so an expression given as n or as an index counts as a variable
  // whatever it is made of.
  if (auto slot = variable_slot(e, v)) return MdRatFunc{MdPoly::variable(*slot, nv), MdPoly::constant(1, nv)};
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Integer: return MdRatFunc::from_constant(mpq_class(std::get<node::Integer>(n).value.inner), nv);
    case NodeKind::Rational: return MdRatFunc::from_constant(std::get<node::Rational>(n).value.inner, nv);
    case NodeKind::Add: {
      MdRatFunc acc = MdRatFunc::from_constant(0, nv);
      for (ExprId c : std::get<node::Add>(n).children) {
        auto r = of(c, depth + 1);
        if (!r) return std::nullopt;
        auto s = MdRatFunc::add(acc, *r);
        if (!s) return std::nullopt;
        acc = std::move(*s);
      }
      return acc;
    }
    case NodeKind::Mul: {
      // A run of equal factors (a sorted product keeps them together) is one
      // power, capped as a power is: the pool flattens nested squarings into
      // thousands of copies, each of which would be read and multiplied in.
      MdRatFunc acc = MdRatFunc::one(nv);
      const std::vector<ExprId>& fs = std::get<node::Mul>(n).children;
      for (size_t i = 0; i < fs.size();) {
        size_t j = i + 1;
        while (j < fs.size() && fs[j] == fs[i]) ++j;
        if (j - i > size_t(kMaxIntPower)) return std::nullopt;
        auto r = of(fs[i], depth + 1);
        if (!r) return std::nullopt;
        if (j - i > 1) r = MdRatFunc::pow(*r, int32_t(j - i));
        if (!r) return std::nullopt;
        auto s = product(acc, *r);
        if (!s) return std::nullopt;
        acc = std::move(*s);
        i = j;
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      // The exponent must be a literal integer; a power such as 2^n is refused here and is handled
      // by the exponential case of parse_md_term.
      auto k = small_int(p.exp, pool);
      if (!k || *k > kMaxIntPower || *k < -kMaxIntPower) return std::nullopt;
      auto b = of(p.base, depth + 1);
      if (!b) return std::nullopt;
      return MdRatFunc::pow(*b, *k);
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<MdRatFunc> parse_md_rational(ExprId e, const Vars& v, const ExprPool& pool, int depth) {
  return RationalReader(v, pool).of(e, depth);
}

std::optional<mpq_class> md_rational_constant(ExprId e, const ExprPool& pool, int depth) {
  budget_poll();
  if (depth > kMaxDepth) return std::nullopt;
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Integer: return mpq_class(std::get<node::Integer>(n).value.inner);
    case NodeKind::Rational: return std::get<node::Rational>(n).value.inner;
    case NodeKind::Add:
    case NodeKind::Mul: {
      const bool add = kind_of(n) == NodeKind::Add;
      mpq_class acc = add ? 0 : 1;
      for (ExprId c : add ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children) {
        auto x = md_rational_constant(c, pool, depth + 1);
        if (!x) return std::nullopt;
        if (add) acc += *x;
        else acc *= *x;
        // Tested after every step, so a large intermediate value is refused even if later factors
        // would shrink it again.
        if (!within_bits(acc)) return std::nullopt;
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      auto k = small_int(p.exp, pool);
      if (!k || *k > kMaxIntPower || *k < -kMaxIntPower) return std::nullopt;
      auto b = md_rational_constant(p.base, pool, depth + 1);
      if (!b) return std::nullopt;
      const size_t bits = std::max(mpz_sizeinbase(b->get_num_mpz_t(), 2), mpz_sizeinbase(b->get_den_mpz_t(), 2));
      // Bounds the size before any work is done, as a power has at most bits·|k| bits: 3^32 is
      // estimated at 2·32 = 64 bits and really has 51.
      if (bits * size_t(std::abs(*k)) > kMaxBits) return std::nullopt;
      auto r = rational_pow(*b, *k);
      if (!r || !within_bits(*r)) return std::nullopt;
      return *r;
    }
    default: return std::nullopt;
  }
}

std::optional<MdAffineForm> parse_affine_form(ExprId e, const Vars& v, const ExprPool& pool) {
  auto r = parse_md_rational(e, v, pool, 0);
  if (!r) return std::nullopt;
  // The denominator has to be free of variables as it stands. Fractions are not reduced, so n²/n
  // is refused although it equals n.
  auto d = r->den.as_constant();
  if (!d || *d == 0) return std::nullopt;
  // Dividing by the constant comes before the integrality test, so (4n + 1)/2 is read as
  // coefficient 2 and constant 1/2.
  const MdPoly p = MdPoly::scale(r->num, 1 / *d);
  MdAffineForm out{std::vector<int64_t>(v.nvars(), 0), mpq_class(0)};
  for (const auto& [ex, c] : p.terms) {
    uint64_t degree = 0;
    size_t slot = 0;
    for (size_t i = 0; i < ex.size(); ++i) {
      degree += ex[i];
      if (ex[i]) slot = i;
    }
    // Total degree is what counts, so n·x is refused just as n² is; at degree 1 the one nonzero
    // exponent marks the slot.
    if (degree > 1) return std::nullopt;
    if (degree == 0) {
      out.constant = c;
      continue;
    }
    // Coefficients must be integers that fit a signed long, while the constant may be any
    // rational; callers that need an integer constant test it themselves.
    if (c.get_den() != 1 || !c.get_num().fits_slong_p()) return std::nullopt;
    out.coefficients[slot] = c.get_num().get_si();
  }
  return out;
}

std::expected<mpq_class, TelescopingError> rational_pow(const mpq_class& b, int64_t k) {
  if (k == 0) return mpq_class(1);
  // Adding 1 before the negation keeps the smallest 64-bit value from overflowing: k = -3 gives
  // -(-2) + 1 = 3.
  const uint64_t mag = k < 0 ? uint64_t(-(k + 1)) + 1 : uint64_t(k);
  if (mag > uint64_t(kMaxRationalPower)) return std::unexpected(exhausted("exponential factor exponent exceeds the supported limit"));
  if (b == 0) {
    if (k < 0) return std::unexpected(not_proper("zero base raised to a negative power"));
    return mpq_class(0);
  }
  // A negative power inverts the base first, which is why zero has to be dealt with above.
  // Numerator and denominator are then raised separately.
  const mpq_class base = k < 0 ? mpq_class(1 / b) : b;
  mpq_class r;
  mpz_pow_ui(r.get_num_mpz_t(), base.get_num_mpz_t(), mag);
  mpz_pow_ui(r.get_den_mpz_t(), base.get_den_mpz_t(), mag);
  r.canonicalize();
  return r;
}

std::expected<MdTerm, TelescopingError> parse_md_term(ExprId e, const Vars& v, ExprPool& pool, int depth) {
  budget_poll();
  if (depth > kMaxDepth) return std::unexpected(not_proper("expression nests deeper than the parser supports"));
  if (depth == 0) {
    // Parsing and the shift quotients after it multiply out what the graph shares.
    std::vector<ExprId> vars = v.indices;
    vars.push_back(v.n);
    require_expandable(pool, e, vars, kMaxSearchExpansionBits);
  }
  const size_t m = v.indices.size();
  // Anything purely rational becomes the rational part of a single term. Sums can be read on this
  // path alone, since no case below splits one: 2^n + 1 ends as an unsupported node.
  if (auto r = parse_md_rational(e, v, pool, 0)) {
    MdTerm t = MdTerm::neutral(m);
    t.rational = std::move(*r);
    return t;
  }
  const ExprData n = pool.get(e);
  if (const auto* mul = std::get_if<node::Mul>(&n)) {
    // A run of equal factors is one power, refused past the range a power has.
    MdTerm acc = MdTerm::neutral(m);
    const std::vector<ExprId>& fs = mul->children;
    for (size_t i = 0; i < fs.size();) {
      size_t j = i + 1;
      while (j < fs.size() && fs[j] == fs[i]) ++j;
      // One copy of a run is parsed and then raised to the length of the run, rather than parsing
      // each copy.
      auto t = parse_md_term(fs[i], v, pool, depth + 1);
      if (!t) return t;
      if (j - i > 1) {
        auto p = j - i > size_t(kMaxIntPower) ? std::nullopt : MdTerm::pow(*t, int32_t(j - i));
        if (!p)
          return std::unexpected(not_proper("exponent " + std::to_string(j - i) + " is outside the supported range (|e| <= 32)"));
        t = std::move(*p);
      }
      i = j;
      // Merging multiplies the rational parts and the ratios slot by slot, so 2^n·3^n gets n_ratio
      // 6. Gamma factors are appended as they are, without joining equal arguments.
      auto r = product(acc.rational, t->rational);
      if (!r) return std::unexpected(exhausted("polynomial degree exceeds the supported limit"));
      acc.rational = std::move(*r);
      acc.n_ratio *= t->n_ratio;
      for (size_t i = 0; i < m; ++i) acc.index_ratios[i] *= t->index_ratios[i];
      for (auto& g : t->gamma_factors) acc.gamma_factors.push_back(std::move(g));
      if (!within_bits(acc.n_ratio)) return std::unexpected(exhausted("exponential factor exponent exceeds the supported limit"));
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // A literal integer exponent raises the whole parsed base, gamma factors included. Any other
    // exponent makes this an exponential, for which the base must be a rational number.
    if (auto k = small_int(p->exp, pool)) {
      auto base = parse_md_term(p->base, v, pool, depth + 1);
      if (!base) return base;
      auto r = MdTerm::pow(*base, *k);
      if (!r) return std::unexpected(not_proper("exponent " + std::to_string(*k) + " is outside the supported range (|e| <= 32)"));
      return *r;
    }
    auto b = md_rational_constant(p->base, pool, 0);
    if (!b) return std::unexpected(not_proper("power with symbolic exponent needs a rational base, got " + printed(pool, p->base)));
    if (*b == 0) return std::unexpected(not_proper("0 raised to a symbolic power"));
    auto form = parse_affine_form(p->exp, v, pool);
    if (!form)
      return std::unexpected(not_proper("exponent " + printed(pool, p->exp) + " is not integer-affine in the bound indices"));
    // A fractional constant is refused because 2^(n + 1/2) would carry the factor √2, which is not
    // rational.
    if (form->constant.get_den() != 1)
      return std::unexpected(not_proper("constant part of an exponential exponent must be an integer"));
    if (!form->constant.get_num().fits_slong_p()) return std::unexpected(exhausted("exponent too large"));
    // Splits b^(a·n + Σ c_i·x_i + d) into one ratio per variable and a constant factor: 2^(3n - x
    // + 4) gives n_ratio 8, index ratio 1/2 and rational part 16.
    MdTerm t = MdTerm::neutral(m);
    for (size_t i = 0; i < m; ++i) {
      auto r = rational_pow(*b, form->coefficients[i + 1]);
      if (!r) return std::unexpected(r.error());
      t.index_ratios[i] = *r;
    }
    auto c = rational_pow(*b, form->constant.get_num().get_si());
    if (!c) return std::unexpected(c.error());
    t.rational = MdRatFunc::from_constant(*c, v.nvars());
    auto nr = rational_pow(*b, form->coefficients[0]);
    if (!nr) return std::unexpected(nr.error());
    t.n_ratio = *nr;
    return t;
  }
  if (const auto* f = std::get_if<node::Func>(&n)) return function_factor(*f, v, pool);
  return std::unexpected(not_proper("unsupported node " + diagnostic_text(n) + " in " + printed(pool, e)));
}

// Returns F with variable c moved by d, divided by F, as one unreduced fraction; c = 0 moves n and
// c = t the t-th index. Each kind of factor contributes its own quotient: the rational part by
// substitution, an exponential as ratio^d, and each Γ as a finite product.
std::expected<MdRatFunc, TelescopingError> md_shift_quotient(const MdTerm& F, size_t c, int64_t d) {
  const size_t nv = F.index_count + 1;
  if (d == 0) return MdRatFunc::one(nv);
  auto sn = MdPoly::shift(F.rational.num, c, d), sd = MdPoly::shift(F.rational.den, c, d);
  if (!sn || !sd) return std::unexpected(exhausted("polynomial degree exceeds the supported limit"));
  auto q = MdRatFunc::div({std::move(*sn), std::move(*sd)}, F.rational);
  if (!q) return std::unexpected(not_proper("term vanishes identically"));
  const mpq_class& r = c == 0 ? F.n_ratio : F.index_ratios[c - 1];
  auto rd = rational_pow(r, d);
  if (!rd) return std::unexpected(rd.error());
  q->num = MdPoly::scale(q->num, *rd);
  for (const MdGammaFactor& g : F.gamma_factors) {
    budget_poll();
    // Moving the variable by d moves the gamma argument by coefficient·d. The product is taken in
    // 128 bits because both factors are 64-bit values.
    __int128 s128 = __int128(g.coefficients[c]) * d;
    if (s128 > std::numeric_limits<int64_t>::max() || s128 < std::numeric_limits<int64_t>::min())
      return std::unexpected(exhausted("gamma shift overflow"));
    const int64_t s = int64_t(s128);
    if (s > kMaxGammaShift || s < -kMaxGammaShift)
      return std::unexpected(exhausted("gamma argument shift " + std::to_string(s) + " exceeds the supported limit of 512"));
    const MdPoly A = affine_poly(g, nv);
    MdRatFunc gq = MdRatFunc::one(nv);
    if (s != 0) {
      MdPoly prod = MdPoly::constant(1, nv);
      // Uses Γ(A + 1) = A·Γ(A) repeatedly. For s = 2 the factors are A and A + 1, the quotient Γ(A
      // + 2)/Γ(A); for s = -2 they are A - 1 and A - 2, whose product is inverted below.
      for (int64_t i = 0; i < (s > 0 ? s : -s); ++i) {
        const MdPoly factor = MdPoly::add(A, MdPoly::constant(mpq_class(s > 0 ? i : -(i + 1)), nv));
        auto p = MdPoly::mul(prod, factor);
        if (!p) return std::unexpected(exhausted("polynomial degree exceeds the supported limit"));
        prod = std::move(*p);
      }
      if (s > 0) {
        gq = {std::move(prod), MdPoly::constant(1, nv)};
      } else {
        // Inversion fails when the product is the zero polynomial, which means that a constant
        // argument factor was zero.
        auto r = MdRatFunc::recip({std::move(prod), MdPoly::constant(1, nv)});
        if (!r) return std::unexpected(not_proper("gamma pole"));
        gq = std::move(*r);
      }
    }
    // The exponent applies to the whole quotient: for Γ(n + 1)^-1 and n moved by 1, gq is n + 1
    // and the contribution is 1/(n + 1).
    auto gp = MdRatFunc::pow(gq, g.exponent);
    if (!gp) return std::unexpected(not_proper("gamma factor is identically zero"));
    auto qn = product(*q, *gp);
    if (!qn) return std::unexpected(exhausted("polynomial degree exceeds the supported limit"));
    q = std::move(*qn);
  }
  return *q;
}

}  // namespace quorvane::multisum
