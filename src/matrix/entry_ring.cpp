#include "matrix/entry_ring.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/container/node_hash_map.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "base/internal_error.hpp"
#include "errors/size_limit_error.hpp"
#include "matrix/rational_grid.hpp"
#include "poly/size_estimate.hpp"
#include "poly/size_limits.hpp"

namespace quorvane {

namespace {

// Integer powers up to this exponent are expanded in the ring; larger ones
// are atoms, so no entry can make FLINT expand an enormous power.
constexpr int64_t kMaxRingExponent = 32;

std::optional<int64_t> ring_exponent(const ExprPool& pool, ExprId exp) {
  const auto* e = std::get_if<node::Integer>(&pool.node(exp));
  if (!e || !e->value.fits_i64()) return std::nullopt;
  const int64_t n = e->value.to_i64();
  if (n < 0 || n > kMaxRingExponent) return std::nullopt;
  return n;
}

bool is_atom(const ExprPool& pool, ExprId id) {
  // Reading a node deeper than the guard as one atom bounds the recursion of
  // the conversion below.
  if (pool.entry(id).depth > kDepthLimit) return true;
  const ExprData& d = pool.node(id);
  switch (kind_of(d)) {
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Add:
    case NodeKind::Mul: return false;
    case NodeKind::Float: return !entry_rational_value(pool, id);
    case NodeKind::Pow: return !ring_exponent(pool, std::get<node::Pow>(d).exp);
    default: return true;
  }
}

void collect_atoms(const ExprPool& pool, ExprId root, std::vector<ExprId>& atoms,
                   absl::flat_hash_map<ExprId, bool>& seen) {
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.emplace(id, true).second) continue;
    if (is_atom(pool, id)) {
      atoms.push_back(id);
      continue;
    }
    const ExprData& d = pool.node(id);
    if (const auto* a = std::get_if<node::Add>(&d)) stack.insert(stack.end(), a->children.rbegin(), a->children.rend());
    if (const auto* m = std::get_if<node::Mul>(&d)) stack.insert(stack.end(), m->children.rbegin(), m->children.rend());
    if (const auto* p = std::get_if<node::Pow>(&d)) stack.push_back(p->base);
  }
}

}  // namespace

AtomRing::AtomRing(std::vector<ExprId> atoms) : atoms_(std::move(atoms)) {
  fmpq_mpoly_ctx_init(ctx_, slong(std::max<size_t>(1, atoms_.size())), ORD_DEGREVLEX);
}

std::shared_ptr<AtomRing> AtomRing::for_entries(const std::vector<ExprId>& entries, const ExprPool& pool) {
  std::vector<ExprId> atoms;
  absl::flat_hash_map<ExprId, bool> seen;
  for (ExprId e : entries) collect_atoms(pool, e, atoms, seen);
  return std::shared_ptr<AtomRing>(new AtomRing(std::move(atoms)));
}

bool AtomRing::atoms_independent(const ExprPool& pool) const {
  for (ExprId a : atoms_) {
    const auto* s = std::get_if<node::Symbol>(&pool.node(a));
    if (!s || is_imaginary_unit(pool, a)) return false;
    if (s->name == "pi" || s->name == "E" || s->name == "e" || s->name == "I" || s->name == "oo" ||
        s->name == "zoo" || s->name == "nan" || s->name == "NaN" || s->name == "inf" || s->name == "infinity")
      return false;
  }
  return true;
}

AtomPoly AtomPoly::operator+(const AtomPoly& b) const {
  AtomPoly r(ring_);
  fmpq_mpoly_add(r.p_, p_, b.p_, ctx());
  return r;
}
AtomPoly AtomPoly::operator-(const AtomPoly& b) const {
  AtomPoly r(ring_);
  fmpq_mpoly_sub(r.p_, p_, b.p_, ctx());
  return r;
}

namespace {

uint64_t integer_bits(const fmpz_mpoly_struct* z) {
  const slong b = fmpz_mpoly_max_bits(z);
  return uint64_t(b < 0 ? -b : b);
}

uint64_t coefficient_bits(const AtomPoly& p) {
  const fmpq_mpoly_struct* q = p.get();
  return integer_bits(q->zpoly) + fmpz_bits(fmpq_numref(q->content)) + fmpz_bits(fmpq_denref(q->content));
}

uint64_t term_count(const AtomPoly& p) { return uint64_t(fmpq_mpoly_length(p.get(), p.ctx())); }

// FLINT stops the process when an allocation fails, so a product or power
// beyond the polynomial layer's work limits is refused first.
[[noreturn]] void too_large() { throw errors::SizeLimitError("matrix entries grew beyond the polynomial size limit"); }

// Most bytes of the terms of one product. FLINT forms the whole product
// before a Bareiss division shrinks it again, and grows its term array by
// doubling; with many atoms a term is long (an exponent field for each), so
// the work limit alone lets a product outgrow a few gigabytes of memory.
constexpr double kMaxProductBytes = double(uint64_t(1) << 28);

// An upper bound on the bytes of a·b (integer parts a and b, whose
// coefficients with their contents have the given bits): its terms are at
// most the pairs of terms and at most the monomials its degrees allow, each an
// exponent vector and a coefficient.
double product_bytes(const fmpz_mpoly_struct* a, uint64_t bits_a, const fmpz_mpoly_struct* b, uint64_t bits_b,
                     const fmpz_mpoly_ctx_struct* ctx) {
  const flint_bitcnt_t exp_bits = std::max(a->bits, b->bits) + 1;
  const double exp_bytes = 8.0 * double(mpoly_words_per_exp(std::max<flint_bitcnt_t>(exp_bits, MPOLY_MIN_BITS),
                                                             ctx->minfo));
  const double coeff_bits = double(bits_a + bits_b) + 64;
  const double term_bytes = exp_bytes + (coeff_bits <= 62 ? 8 : 32 + coeff_bits / 8);
  const double pairs = double(a->length) * double(b->length);
  const slong nvars = ctx->minfo->nvars;
  if (pairs * term_bytes <= kMaxProductBytes || nvars == 0) return pairs * term_bytes;
  std::vector<slong> da(static_cast<size_t>(nvars)), db(static_cast<size_t>(nvars));
  fmpz_mpoly_degrees_si(da.data(), a, ctx);
  fmpz_mpoly_degrees_si(db.data(), b, ctx);
  double monomials = 1;
  for (size_t v = 0; v < size_t(nvars) && monomials < pairs; ++v)
    monomials *= double(std::max<slong>(da[v], 0) + std::max<slong>(db[v], 0) + 1);
  return std::min(pairs, monomials) * term_bytes;
}

void check_product(const fmpz_mpoly_struct* a, uint64_t bits_a, const fmpz_mpoly_struct* b, uint64_t bits_b,
                   const fmpz_mpoly_ctx_struct* ctx) {
  if (!product_size_ok(uint64_t(a->length), bits_a, uint64_t(b->length), bits_b) ||
      product_bytes(a, bits_a, b, bits_b, ctx) > kMaxProductBytes)
    too_large();
}

// FLINT's product takes the heap method for operands this short, though a
// product over few atoms of low degree (the minors of a small symbolic
// matrix) is two to three times faster accumulated in a dense array over its
// degree box. The array costs a slot per monomial of the box, so it is taken
// only while the box holds at most a few slots per pair of terms, and never
// for a monomial factor, which the heap method merely shifts.
bool prefers_array_product(const fmpz_mpoly_struct* a, const fmpz_mpoly_struct* b, const fmpz_mpoly_ctx_struct* ctx) {
  constexpr double kSlotsPerPair = 8;
  const slong nvars = ctx->minfo->nvars;
  if (nvars > 4 || std::min(a->length, b->length) < 2) return false;
  const double pairs = double(a->length) * double(b->length);
  const double side = double(fmpz_mpoly_total_degree_si(a, ctx) + fmpz_mpoly_total_degree_si(b, ctx) + 1);
  double slots = 1;
  for (slong v = 0; v < nvars; ++v) slots *= side;
  return slots <= kSlotsPerPair * pairs;
}

// Pairs of terms multiplied per budget step. A product is one FLINT call that
// no poll reaches, and the products of an elimination grow with each row: its
// size is charged before it runs, so that a step limit stops the elimination
// by its work rather than by its count of updates.
constexpr double kTermPairsPerStep = 4096;

void multiply_at_once(fmpz_mpoly_struct* r, const fmpz_mpoly_struct* a, const fmpz_mpoly_struct* b,
                      const fmpz_mpoly_ctx_struct* ctx) {
  if (a->length == 0 || b->length == 0 || !prefers_array_product(a, b, ctx) || !fmpz_mpoly_mul_array(r, a, b, ctx))
    fmpz_mpoly_mul(r, a, b, ctx);
}

struct ScratchPoly {
  explicit ScratchPoly(const fmpz_mpoly_ctx_struct* c) : ctx(c) { fmpz_mpoly_init(p, ctx); }
  ~ScratchPoly() { fmpz_mpoly_clear(p, ctx); }
  ScratchPoly(const ScratchPoly&) = delete;
  ScratchPoly& operator=(const ScratchPoly&) = delete;
  fmpz_mpoly_t p;
  const fmpz_mpoly_ctx_struct* ctx;
};

// A product of more pairs than this goes in pieces, a slice of the longer
// operand's terms at a time, and the stop (the cancel flag, Ctrl-C, the wall
// clock) is read between them: late in an elimination one product of two
// minors takes a second or more. At most kMostPieces pieces, so that summing
// them stays small beside the products.
constexpr double kPiecePairs = double(uint64_t(1) << 22);
constexpr double kMostPieces = 16;

void multiply(fmpz_mpoly_struct* r, const fmpz_mpoly_struct* a, const fmpz_mpoly_struct* b,
              const fmpz_mpoly_ctx_struct* ctx) {
  const double pairs = double(a->length) * double(b->length);
  for (double k = 1; k <= pairs / kTermPairsPerStep; ++k)
    if (auto spent = budget_charge(); !spent) throw BudgetExhausted(std::move(spent.error()));
  if (pairs <= 2 * kPiecePairs || r == a || r == b) return multiply_at_once(r, a, b, ctx);
  const fmpz_mpoly_struct* longer = a->length >= b->length ? a : b;
  const fmpz_mpoly_struct* shorter = longer == a ? b : a;
  const slong piece = slong(std::max(kPiecePairs, pairs / kMostPieces) / double(shorter->length));
  const slong words = slong(mpoly_words_per_exp(longer->bits, ctx->minfo));
  ScratchPoly part(ctx);
  fmpz_mpoly_zero(r, ctx);
  for (slong start = 0; start < longer->length; start += piece) {
    if (auto spent = budget_spent()) throw BudgetExhausted(std::move(*spent));
    // The slice is a view of the operand's own terms, which FLINT only reads.
    fmpz_mpoly_struct slice = *longer;
    slice.coeffs = longer->coeffs + start;
    slice.exps = longer->exps + start * words;
    slice.length = std::min(piece, longer->length - start);
    slice.alloc = slice.length;
    multiply_at_once(part.p, &slice, shorter, ctx);
    fmpz_mpoly_add(r, r, part.p, ctx);
  }
}

}  // namespace

// The product of the contents over the product of the primitive parts, itself
// primitive with a positive leading coefficient.
AtomPoly AtomPoly::operator*(const AtomPoly& b) const {
  check_product(p_->zpoly, coefficient_bits(*this), b.p_->zpoly, coefficient_bits(b), ctx()->zctx);
  AtomPoly r(ring_);
  if (is_zero() || b.is_zero()) return r;
  fmpq_mul(r.p_->content, p_->content, b.p_->content);
  multiply(r.p_->zpoly, p_->zpoly, b.p_->zpoly, ctx()->zctx);
  return r;
}
AtomPoly AtomPoly::operator-() const {
  AtomPoly r(ring_);
  fmpq_mpoly_neg(r.p_, p_, ctx());
  return r;
}

std::optional<AtomPoly> AtomPoly::divided_by(const AtomPoly& b) const {
  if (b.is_zero()) fatal("AtomPoly: division by the zero polynomial");
  AtomPoly q(ring_);
  if (!fmpq_mpoly_divides(q.p_, p_, b.p_, ctx())) return std::nullopt;
  return q;
}

AtomPoly AtomPoly::constant(std::shared_ptr<AtomRing> ring, long c) {
  AtomPoly r(std::move(ring));
  fmpq_mpoly_set_si(r.p_, c, r.ctx());
  return r;
}

AtomPoly AtomPoly::gcd(const AtomPoly& a, const AtomPoly& b) {
  // FLINT's gcd may make a sparse input dense (x^(3^20) has 3^20 + 1
  // coefficients then), and a failed allocation stops the process.
  for (const AtomPoly* p : {&a, &b}) {
    std::vector<slong> degrees(size_t(p->ctx()->zctx->minfo->nvars));
    fmpq_mpoly_degrees_si(degrees.data(), p->p_, p->ctx());
    if (std::ranges::any_of(degrees, [](slong d) { return d > slong(kMaxFlintDegree); })) too_large();
  }
  AtomPoly g(a.ring_);
  if (!fmpq_mpoly_gcd(g.p_, a.p_, b.p_, a.ctx())) fmpq_mpoly_set_si(g.p_, 1, a.ctx());
  return g;
}

ExprId AtomPoly::to_expr(ExprPool& pool) const {
  const slong n = fmpq_mpoly_length(p_, ctx());
  if (n == 0) return pool.integer_i32(0);
  const auto& atoms = ring_->atoms();
  std::vector<ulong> exps(std::max<size_t>(1, atoms.size()));
  std::vector<ExprId> terms;
  terms.reserve(size_t(n));
  absl::InlinedVector<ExprId, 8> factors;
  fmpq_t c;
  fmpq_init(c);
  for (slong i = 0; i < n; ++i) {
    fmpq_mpoly_get_term_coeff_fmpq(c, p_, i, ctx());
    fmpq_mpoly_get_term_exp_ui(exps.data(), p_, i, ctx());
    factors.clear();
    factors.push_back(ExprId{});  // the coefficient's place, filled below
    for (size_t v = 0; v < atoms.size(); ++v) {
      if (exps[v] == 0) continue;
      factors.push_back(exps[v] == 1 ? atoms[v] : pool.pow(atoms[v], pool.integer_i64(int64_t(exps[v]))));
    }
    // A unit coefficient is left out of a monomial; most coefficients are
    // word-sized integers, read without a GMP rational.
    std::span<const ExprId> kept(factors.begin() + 1, factors.end());
    if (kept.empty() || !fmpq_is_one(c)) {
      factors[0] = fmpz_is_one(fmpq_denref(c)) && fmpz_fits_si(fmpq_numref(c))
                       ? pool.integer_i64(fmpz_get_si(fmpq_numref(c)))
                       : rational_node(fmpq_to_mpq(c), pool);
      kept = factors;
    }
    terms.push_back(kept.size() == 1 ? kept[0] : pool.mul_of(kept));
  }
  fmpq_clear(c);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

AtomIntPoly AtomIntPoly::scaled(const AtomPoly& p, const fmpz_t n) {
  AtomIntPoly r(p.ring());
  fmpq_t c;
  fmpq_init(c);
  fmpq_mul_fmpz(c, p.get()->content, n);
  const bool integral = fmpz_is_one(fmpq_denref(c));
  if (integral) fmpz_mpoly_scalar_mul_fmpz(r.p_, p.get()->zpoly, fmpq_numref(c), r.ctx());
  fmpq_clear(c);
  if (!integral) fatal("AtomIntPoly: the scale leaves a denominator");
  return r;
}

AtomIntPoly AtomIntPoly::constant(std::shared_ptr<AtomRing> ring, long c) {
  AtomIntPoly r(std::move(ring));
  fmpz_mpoly_set_si(r.p_, c, r.ctx());
  return r;
}

AtomIntPoly AtomIntPoly::operator*(const AtomIntPoly& b) const {
  check_product(p_, integer_bits(p_), b.p_, integer_bits(b.p_), ctx());
  AtomIntPoly r(ring_);
  multiply(r.p_, p_, b.p_, ctx());
  return r;
}
AtomIntPoly& AtomIntPoly::operator+=(const AtomIntPoly& b) {
  fmpz_mpoly_add(p_, p_, b.p_, ctx());
  return *this;
}
AtomIntPoly& AtomIntPoly::operator-=(const AtomIntPoly& b) {
  fmpz_mpoly_sub(p_, p_, b.p_, ctx());
  return *this;
}

AtomPoly AtomIntPoly::divided_by(const fmpz_t n) const {
  if (fmpz_is_zero(n)) fatal("AtomIntPoly: division by zero");
  AtomPoly r(ring_);
  if (is_zero()) return r;
  fmpz_mpoly_set(r.get()->zpoly, p_, ctx());
  fmpq_one(r.get()->content);
  fmpq_div_fmpz(r.get()->content, r.get()->content, n);
  fmpq_mpoly_reduce(r.get(), r.ctx());
  return r;
}

namespace {

// The entries read into one ring, each shared node once: nested squarings of
// a few dozen nodes stand for a tree of 2^60 leaves, and their expansion is
// refused from a bound read over the graph before anything is multiplied.
class AtomConversion {
 public:
  AtomConversion(std::shared_ptr<AtomRing> ring, const ExprPool& pool) : ring_(std::move(ring)), pool_(pool) {}

  AtomPoly entry(ExprId e) {
    if (expansion_refusal(pool_, e, ring_->atoms(), false)) too_large();
    return of(e);
  }

 private:
  const AtomPoly& of(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    budget_poll();
    AtomPoly r = compute(e);
    return memo_.insert_or_assign(e, std::move(r)).first->second;
  }

  AtomPoly compute(ExprId e) {
    const auto& atoms = ring_->atoms();
    AtomPoly r(ring_);
    if (auto it = std::find(atoms.begin(), atoms.end(), e); it != atoms.end()) {
      fmpq_mpoly_gen(r.get(), slong(it - atoms.begin()), r.ctx());
      return r;
    }
    const ExprData& d = pool_.node(e);
    if (auto q = (kind_of(d) == NodeKind::Integer || kind_of(d) == NodeKind::Rational || kind_of(d) == NodeKind::Float)
                     ? entry_rational_value(pool_, e)
                     : std::nullopt) {
      fmpq_t c;
      fmpq_init(c);
      mpq_to_fmpq(c, *q);
      fmpq_mpoly_set_fmpq(r.get(), c, r.ctx());
      fmpq_clear(c);
      return r;
    }
    if (const auto* a = std::get_if<node::Add>(&d)) {
      for (ExprId c : a->children) r = r + of(c);
      return r;
    }
    if (const auto* m = std::get_if<node::Mul>(&d)) {
      fmpq_mpoly_set_si(r.get(), 1, r.ctx());
      // A run of equal factors (a sorted product keeps them together) is one
      // power: the pool flattens nested squarings into thousands of copies.
      const std::vector<ExprId>& fs = m->children;
      for (size_t i = 0; i < fs.size();) {
        size_t j = i + 1;
        while (j < fs.size() && fs[j] == fs[i]) ++j;
        r = j - i == 1 ? r * of(fs[i]) : r * power(of(fs[i]), j - i);
        i = j;
      }
      return r;
    }
    if (const auto* p = std::get_if<node::Pow>(&d)) return power(of(p->base), uint64_t(*ring_exponent(pool_, p->exp)));
    fatal("AtomConversion: expression outside its ring");
  }

  AtomPoly power(const AtomPoly& base, uint64_t e) const {
    std::vector<slong> degrees(std::max<size_t>(1, ring_->atoms().size()));
    fmpq_mpoly_degrees_si(degrees.data(), base.get(), base.ctx());
    double dense = 1;
    for (slong deg : degrees) dense *= double(std::max<slong>(deg, 0)) * double(e) + 1;
    if (!power_size_ok(coefficient_bits(base), term_count(base), e, dense)) too_large();
    AtomPoly r(ring_);
    if (!fmpq_mpoly_pow_ui(r.get(), base.get(), ulong(e), r.ctx())) fatal("AtomPoly: power refused");
    return r;
  }

  std::shared_ptr<AtomRing> ring_;
  const ExprPool& pool_;
  absl::node_hash_map<ExprId, AtomPoly> memo_;  // references stay valid as it grows
};

}  // namespace

std::expected<std::vector<AtomPoly>, BudgetError> atom_polys(const Matrix& m, const ExprPool& pool) {
  AtomConversion convert(AtomRing::for_entries(m.entries, pool), pool);
  std::vector<AtomPoly> out;
  out.reserve(m.entries.size());
  try {
    for (ExprId e : m.entries) out.push_back(convert.entry(e));
  } catch (const BudgetExhausted& spent) {
    return std::unexpected(spent.error);
  }
  return out;
}

}  // namespace quorvane
