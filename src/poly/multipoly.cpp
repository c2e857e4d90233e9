/*
 * Integer polynomial arithmetic, comparison and printing over data that copies share through a
 * pointer. Products with few terms stay on term maps; larger ones, and operands that already hold
 * a FLINT form, go through FLINT, and the other form is built when a caller asks for it. In-place
 * changes pass through mutable_terms, which first makes the object sole owner of its data. The
 * checked functions test exponents and size before the work starts, whereas mul treats an exponent
 * overflow as fatal.
 */
#include "poly/multipoly.hpp"

#include <flint/fmpz_vec.h>

#include <absl/container/flat_hash_map.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "kernel/term_builders.hpp"
#include "budget/budget_step.hpp"
#include "poly/mpoly_flint.hpp"
#include "poly/size_checks.hpp"
#include "poly/size_limits.hpp"

namespace quorvane {

// Each form is set once: either before the object is shared, or under the lock
// with the flag published last, so readers that see the flag see the form.
struct MultiPoly::Forms {
  // Held while the absent form is built, so that two readers do not both build it. A reader that
  // already sees the flag set skips the lock.
  std::mutex lock;
  std::atomic<bool> terms_ready{false};
  std::atomic<bool> flint_ready{false};
  TermMap terms;
  std::unique_ptr<FmpzMpoly> flint;
};

namespace {

void require_same_vars(const MultiPoly& a, const MultiPoly& b) {
  if (a.vars != b.vars) fatal("MultiPoly arithmetic requires both operands to share the same variable list");
}

// Adds one term and erases it when the sum cancels, which keeps zero coefficients out of the map.
// The coefficient passed in must itself be nonzero, since a new key is stored unchecked.
void add_into(TermMap& m, const ExpVec& v, const mpz_class& c) {
  auto [it, inserted] = m.try_emplace(v, c);
  if (!inserted) {
    it->second += c;
    if (it->second == 0) m.erase(it);
  }
}

// Below this many term products converting to FLINT and back costs more than it saves.
constexpr double kFlintProductTerms = 256;

std::vector<uint64_t> top_degrees(const TermMap& m) {
  std::vector<uint64_t> top;
  for (const auto& [v, c] : m) {
    if (top.size() < v.size()) top.resize(v.size(), 0);
    for (size_t i = 0; i < v.size(); ++i) top[i] = std::max<uint64_t>(top[i], v[i]);
  }
  return top;
}

uint64_t max_coefficient_bits(const TermMap& m) {
  uint64_t top = 0;
  for (const auto& [v, c] : m) top = std::max<uint64_t>(top, mpz_sizeinbase(c.get_mpz_t(), 2));
  return top;
}

// The smaller map's nodes are spliced into the larger one: no term is copied.
TermMap add_term_maps(TermMap a, TermMap b) {
  // Swapping first means the loop runs over the smaller map. Addition is commutative, so the
  // result is the same.
  if (a.size() < b.size()) std::swap(a, b);
  while (!b.empty()) {
    budget_poll();
    auto moved = a.insert(b.extract(b.begin()));
    if (moved.inserted) continue;
    // The key was already present, so insert handed the node back in moved.node; its coefficient
    // is added here, and a sum of zero removes the entry.
    moved.position->second += moved.node.mapped();
    if (moved.position->second == 0) a.erase(moved.position);
  }
  return a;
}

TermMap schoolbook_product(const TermMap& a, const TermMap& b) {
  TermMap out;
  for (const auto& [u, c] : a) {
    budget_poll();
    for (const auto& [v, d] : b) {
      mpz_class cd = c * d;
      if (cd == 0) continue;
      // A slot missing from the shorter vector counts as exponent 0, so {1} times {0,2} gives
      // {1,2}. The 32-bit sums cannot wrap because mul checks exponent_sums_fit before coming
      // here.
      ExpVec w(std::max(u.size(), v.size()), 0);
      for (size_t i = 0; i < w.size(); ++i) w[i] = (i < u.size() ? u[i] : 0) + (i < v.size() ? v[i] : 0);
      while (!w.empty() && w.back() == 0) w.pop_back();
      add_into(out, w, cd);
    }
  }
  return out;
}

// One zero polynomial per variable count and thread, so a zero without stored forms can still
// return a reference. The map holds pointers, so growing it does not move a polynomial handed out
// earlier; the reference must not outlive the thread.
const FmpzMpoly& zero_flint(size_t nvars) {
  thread_local absl::flat_hash_map<size_t, std::unique_ptr<FmpzMpoly>> zeros;
  auto& slot = zeros[nvars];
  if (!slot) slot = std::make_unique<FmpzMpoly>(flint_context(nvars));
  return *slot;
}

// Takes the longest exponent vector into account because terms may use more slots than the list
// names. The minimum of 1 gives a constant over an empty list a variable slot too.
size_t slots_for(const std::vector<ExprId>& vars, const TermMap& terms) {
  size_t n = std::max<size_t>(vars.size(), 1);
  for (const auto& [v, c] : terms) n = std::max(n, v.size());
  return n;
}

}  // namespace

bool MultiPoly::has_flint() const { return forms_ && forms_->flint_ready.load(std::memory_order_acquire); }

MultiPoly::MultiPoly(std::vector<ExprId> vars_, TermMap terms) : vars(std::move(vars_)) {
  if (terms.empty()) return;
  forms_ = std::make_shared<Forms>();
  forms_->terms = std::move(terms);
  forms_->terms_ready.store(true, std::memory_order_release);
}

MultiPoly MultiPoly::from_flint(std::vector<ExprId> vars, std::unique_ptr<FmpzMpoly> p) {
  MultiPoly out{std::move(vars), {}};
  // A null or zero result leaves forms_ null, so a polynomial made here with a FLINT form has at
  // least one term.
  if (!p || p->is_zero()) return out;
  out.forms_ = std::make_shared<Forms>();
  out.forms_->flint = std::move(p);
  out.forms_->flint_ready.store(true, std::memory_order_release);
  return out;
}

const TermMap& MultiPoly::terms() const {
  static const TermMap kNone;
  if (!forms_) return kNone;
  Forms& f = *forms_;
  if (f.terms_ready.load(std::memory_order_acquire)) return f.terms;
  std::lock_guard<std::mutex> held(f.lock);
  // Another thread may have built the map while this one waited, so the flag is read again.
  // Relaxed order is enough under the lock. If the flag is still unset, the FLINT form must exist,
  // since one form is set before the object is shared.
  if (!f.terms_ready.load(std::memory_order_relaxed)) {
    f.terms = from_fmpz_mpoly(*f.flint);
    f.terms_ready.store(true, std::memory_order_release);
  }
  return f.terms;
}

const FmpzMpoly& MultiPoly::flint() const {
  if (!forms_) return zero_flint(std::max<size_t>(vars.size(), 1));
  Forms& f = *forms_;
  if (f.flint_ready.load(std::memory_order_acquire)) return *f.flint;
  std::lock_guard<std::mutex> held(f.lock);
  if (!f.flint_ready.load(std::memory_order_relaxed)) {
    f.flint = to_fmpz_mpoly(f.terms, flint_context(slots_for(vars, f.terms)));
    f.flint_ready.store(true, std::memory_order_release);
  }
  return *f.flint;
}

TermMap& MultiPoly::mutable_terms() {
  // With a single owner no other copy can see the change, so the data is edited in place. The map
  // has to be built before the FLINT form is reset, because that form may be its only source.
  if (forms_ && forms_.use_count() == 1) {
    Forms& f = *forms_;
    if (!f.terms_ready.load(std::memory_order_relaxed)) {
      f.terms = from_fmpz_mpoly(*f.flint);
      f.terms_ready.store(true, std::memory_order_relaxed);
    }
    f.flint.reset();
    f.flint_ready.store(false, std::memory_order_relaxed);
    return f.terms;
  }
  // Other copies share the data, or there is none yet: the terms are copied into a fresh object
  // and the others keep theirs. The caller must leave keys trimmed and coefficients nonzero.
  auto fresh = std::make_shared<Forms>();
  fresh->terms = terms();
  fresh->terms_ready.store(true, std::memory_order_relaxed);
  forms_ = std::move(fresh);
  return forms_->terms;
}

size_t MultiPoly::length() const {
  if (!forms_) return 0;
  if (forms_->terms_ready.load(std::memory_order_acquire)) return forms_->terms.size();
  // No term map means the FLINT form was set before sharing, so it can be read without the lock
  // and counting terms forces no conversion.
  return forms_->flint->length();
}

std::vector<uint64_t> MultiPoly::degrees() const {
  if (has_flint()) return forms_->flint->degrees();
  return top_degrees(terms());
}

uint64_t MultiPoly::coefficient_bits() const {
  if (has_flint()) return forms_->flint->coefficient_bits();
  return max_coefficient_bits(terms());
}

bool MultiPoly::operator==(const MultiPoly& o) const {
  if (vars != o.vars) return false;
  if (forms_ == o.forms_) return true;
  if (length() != o.length()) return false;
  // FLINT can compare directly only when both forms have the same number of variables. Otherwise
  // the term maps decide, where trimmed keys make equal polynomials look alike whatever the
  // context size.
  if (has_flint() && o.has_flint() && flint().ctx()->nvars() == o.flint().ctx()->nvars())
    return fmpz_mpoly_equal(flint().get(), o.flint().get(), flint().raw_ctx()) != 0;
  return terms() == o.terms();
}

// Computed in double so that a huge product does not wrap. Degrees 2 and 3 with e = 2 give
// (2·2+1)·(3·2+1) = 35.
double MultiPoly::dense_power_terms(uint64_t e) const {
  double n = 1;
  for (uint64_t d : degrees()) n *= double(d) * double(e) + 1;
  return n;
}

// The highest exponent of a slot in a product is the sum of the two highest, so comparing the tops
// is enough. Slots that only one operand has keep their exponents and need no test.
bool MultiPoly::exponent_sums_fit(const MultiPoly& a, const MultiPoly& b) {
  const auto da = a.degrees(), db = b.degrees();
  for (size_t i = 0; i < std::min(da.size(), db.size()); ++i)
    if (da[i] + db[i] > std::numeric_limits<uint32_t>::max()) return false;
  return true;
}

std::expected<MultiPoly, ConversionErrorKind> MultiPoly::checked_mul(const MultiPoly& a, const MultiPoly& b) {
  using Err = ConversionErrorKind;
  if (a.is_zero() || b.is_zero()) return MultiPoly{a.vars, {}};
  // Both refusals come before mul, which would end in a fatal error on the same exponents instead
  // of returning one.
  if (!exponent_sums_fit(a, b)) return std::unexpected(Err{Err::ExponentTooLarge, {}});
  if (!multipoly_product_fits(a, b)) return std::unexpected(Err{Err::ResultTooLarge, {}});
  return mul(a, b);
}

namespace {

// m^n in one FLINT call when the whole power is small work; absent otherwise
// (below the hand-over size, past one call's share of work, or with an
// exponent past 2^32 - 1), and square-and-multiply in budgeted pieces forms it.
std::unique_ptr<FmpzMpoly> one_call_power(const MultiPoly& m, uint32_t n) {
  const double len = double(m.length());
  // The smaller of two bounds on the result's terms. For x + y + 1 and n = 4 these are 3^4 = 81
  // and (4+1)·(4+1) = 25, so 25 is used; 25·3 = 75 is below 256 and the call is declined.
  const double terms = std::min(std::pow(len, double(n)), m.dense_power_terms(n));
  // A coefficient of the power is a sum of at most len^n products of n coefficients, hence n times
  // the coefficient bits plus log2(len), with one spare bit per factor.
  const double bits = double(n) * (double(m.coefficient_bits()) + std::log2(len) + 1);
  const double work = terms * len * term_product_work(uint64_t(bits), m.coefficient_bits());
  if (terms * len < kFlintProductTerms || work > kMaxFlintCallWork) return nullptr;
  for (uint64_t d : m.degrees())
    if (d * n > std::numeric_limits<uint32_t>::max()) return nullptr;
  const FmpzMpoly& f = m.flint();
  auto out = std::make_unique<FmpzMpoly>(f.ctx());
  budget_step_or_throw();
  if (!fmpz_mpoly_pow_ui(out->get(), f.get(), n, f.raw_ctx())) return nullptr;
  return out;
}

}  // namespace

std::expected<MultiPoly, ConversionErrorKind> MultiPoly::checked_pow(const MultiPoly& m, uint32_t n) {
  if (n == 0) return from_constant(m.vars, 1);
  if (!power_size_ok(m.coefficient_bits(), m.length(), n, m.dense_power_terms(n)))
    return std::unexpected(ConversionErrorKind{ConversionErrorKind::ResultTooLarge, {}});
  if (n == 1) return m;
  if (auto p = one_call_power(m, n)) return from_flint(m.vars, std::move(p));
  // Halving the exponent tries the single FLINT call again at each smaller power. For n = 13 the
  // recursion visits 6, 3 and 1, then forms m^3 = m^2·m, m^6 as a square and m^13 = m^6·m^6·m.
  auto r = checked_pow(m, n / 2);
  if (!r) return r;
  auto sq = checked_mul(*r, *r);
  if (!sq || n % 2 == 0) return sq;
  return checked_mul(*sq, m);
}

MultiPoly MultiPoly::from_constant(std::vector<ExprId> vars, int64_t c) {
  return from_integer(std::move(vars), mpz_class(BigInt::from_i64(c).inner));
}

MultiPoly MultiPoly::from_integer(std::vector<ExprId> vars, const mpz_class& c) {
  if (c == 0) return MultiPoly{std::move(vars), {}};
  return MultiPoly{std::move(vars), TermMap{{ExpVec{}, c}}};
}

bool MultiPoly::is_one() const {
  if (length() != 1) return false;
  if (has_flint()) return fmpz_mpoly_is_one(flint().get(), flint().raw_ctx()) != 0;
  const auto& [v, c] = *terms().begin();
  return v.empty() && c == 1;
}

// The result is nonnegative, and 0 only for the zero polynomial, because the gcd starts from 0.
// For 6x - 9 it is 3, so primitive_part gives 2x - 3 and keeps the signs.
mpz_class MultiPoly::integer_content() const {
  if (has_flint()) {
    const FmpzMpoly& f = flint();
    Fmpz g;
    _fmpz_vec_content(g.get(), f.get()->coeffs, slong(f.length()));
    return integer_from_fmpz(g);
  }
  mpz_class g = 0;
  for (const auto& [v, c] : terms()) mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_mpz_t());
  return g;
}

MultiPoly MultiPoly::primitive_part() const {
  const mpz_class g = integer_content();
  if (g == 0) return *this;
  return divexact(g);
}

MultiPoly MultiPoly::divexact(const mpz_class& g) const {
  if (g == 1 || is_zero()) return *this;
  if (has_flint()) {
    const FmpzMpoly& f = flint();
    auto out = std::make_unique<FmpzMpoly>(f.ctx());
    fmpz_mpoly_scalar_divexact_fmpz(out->get(), f.get(), fmpz_from_integer(g).get(), f.raw_ctx());
    return from_flint(vars, std::move(out));
  }
  MultiPoly out = *this;
  for (auto& [v, c] : out.mutable_terms()) mpz_divexact(c.get_mpz_t(), c.get_mpz_t(), g.get_mpz_t());
  return out;
}

int MultiPoly::leading_sign() const {
  if (is_zero()) return 0;
  // FLINT stores the greatest monomial first, whereas the term map holds it last.
  if (has_flint()) return fmpz_sgn(flint().get()->coeffs);
  return sgn(terms().rbegin()->second);
}

MultiPoly MultiPoly::neg(MultiPoly p) {
  // Negates in FLINT only when no term map exists. With both forms present the map is negated, and
  // mutable_terms drops the FLINT form so that it cannot go stale.
  if (p.has_flint() && !p.forms_->terms_ready.load(std::memory_order_acquire)) {
    const FmpzMpoly& f = p.flint();
    auto out = std::make_unique<FmpzMpoly>(f.ctx());
    fmpz_mpoly_neg(out->get(), f.get(), f.raw_ctx());
    return from_flint(std::move(p.vars), std::move(out));
  }
  if (p.is_zero()) return p;
  for (auto& [v, c] : p.mutable_terms()) mpz_neg(c.get_mpz_t(), c.get_mpz_t());
  return p;
}

MultiPoly MultiPoly::add(MultiPoly a, MultiPoly b) {
  require_same_vars(a, b);
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  if (a.has_flint() && b.has_flint()) {
    budget_poll();
    // The returned pointers may refer to the forms inside a and b, so both must stay alive until
    // the sum is done. Only the variable list is moved out of a.
    auto f = shared_context_forms(a, b);
    auto out = std::make_unique<FmpzMpoly>(f.a->ctx());
    fmpz_mpoly_add(out->get(), f.a->get(), f.b->get(), f.a->raw_ctx());
    return from_flint(std::move(a.vars), std::move(out));
  }
  TermMap& sum = a.mutable_terms();
  // b is a by-value parameter and mutable_terms detaches it from other copies, so its nodes can be
  // moved out without changing the caller's polynomial.
  sum = add_term_maps(std::move(sum), std::move(b.mutable_terms()));
  return a;
}

MultiPoly MultiPoly::sub(MultiPoly a, MultiPoly b) {
  require_same_vars(a, b);
  return add(std::move(a), neg(std::move(b)));
}

MultiPoly MultiPoly::mul(MultiPoly a, MultiPoly b) {
  require_same_vars(a, b);
  if (a.is_zero() || b.is_zero()) return MultiPoly{std::move(a.vars), {}};
  if (a.is_one()) return b;
  if (b.is_one()) return a;
  if (!exponent_sums_fit(a, b)) fatal("MultiPoly: exponent beyond 2^32 - 1 in a product");
  // Two maps of 15 and 17 terms make 255 products and are multiplied directly; 16 by 16 reaches
  // 256 and goes to FLINT. An existing FLINT form on either side also selects FLINT.
  const bool small = double(a.length()) * double(b.length()) < kFlintProductTerms;
  if (small && !a.has_flint() && !b.has_flint()) return MultiPoly{a.vars, schoolbook_product(a.terms(), b.terms())};
  auto f = shared_context_forms(a, b);
  return from_flint(std::move(a.vars), flint_product(*f.a, *f.b));
}

ExprId MultiPoly::to_expr(ExprPool& pool) const {
  if (is_zero()) return pool.integer_i64(0);
  const ExprId one = pool.integer_i64(1);
  std::vector<ExprId> out;
  for (const auto& [v, c] : terms()) {
    budget_poll();
    out.push_back(multipoly_term_to_expr(v, c, vars, one, pool));
  }
  // A lone term is returned as it is instead of being wrapped in a sum.
  if (out.size() == 1) return out.front();
  return pool.add(std::move(out));
}

namespace {

// Writes terms in map order, least monomial first, with the sign as separator and a magnitude of 1
// left out unless the term is constant. {}: -1 and {0,2}: 3 print as "-1 + 3x1^2" with generic
// names.
template <class NameOf>
std::string print(const TermMap& terms, NameOf name_of) {
  if (terms.empty()) return "0";
  std::string s;
  bool first = true;
  for (const auto& [v, c] : terms) {
    if (first) {
      if (c < 0) s += "-";
    } else {
      s += c < 0 ? " - " : " + ";
    }
    first = false;
    mpz_class mag = abs(c);
    bool constant = true;
    for (uint32_t e : v) constant = constant && e == 0;
    if (mag != 1 || constant) s += mag.get_str();
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] == 0) continue;
      s += name_of(i);
      if (v[i] != 1) {
        s += '^';
        s += std::to_string(v[i]);
      }
    }
  }
  return s;
}

std::string generic_name(size_t i) {
  std::string s(1, 'x');
  s += std::to_string(i);
  return s;
}

}  // namespace

std::string MultiPoly::fmt() const { return print(terms(), generic_name); }

std::string MultiPoly::fmt_named(const ExprPool& pool) const {
  return print(terms(), [&](size_t i) {
    // A slot beyond the list, or one whose entry is not a symbol, falls back to the generic name.
    if (i < vars.size() && pool.kind(vars[i]) == NodeKind::Symbol)
      return std::get<node::Symbol>(pool.node(vars[i])).name;
    return generic_name(i);
  });
}

std::optional<FmpzPoly> MultiPoly::to_fmpz_poly() const {
  if (has_flint()) {
    const auto d = degrees();
    for (size_t i = 1; i < d.size(); ++i)
      if (d[i] != 0) return std::nullopt;
    // A degree this large has no dense image that could be allocated.
    if (d[0] >= kMaxDenseLength) return std::nullopt;
    FmpzPoly out;
    if (!fmpz_mpoly_get_fmpz_poly(out.get(), flint().get(), 0, flint().raw_ctx()))
      fatal("MultiPoly: a univariate FLINT form did not convert");
    return out;
  }
  const TermMap& t = terms();
  for (const auto& [v, c] : t)
    if (v.size() > 1) return std::nullopt;
  // A degree this large has no dense image that could be allocated.
  if (!t.empty()) {
    // Every key here has at most one slot, so the last key in lexicographic order carries the
    // degree, and it is tested before coefficients are set.
    const ExpVec& top = t.rbegin()->first;
    if (!top.empty() && top[0] >= kMaxDenseLength) return std::nullopt;
  }
  FmpzPoly out;
  for (const auto& [v, c] : t) out.set_coeff(v.empty() ? 0 : v[0], c);
  return out;
}

MultiPoly MultiPoly::from_fmpz_poly(const FmpzPoly& p, std::vector<ExprId> vars) {
  TermMap terms;
  const int64_t n = p.length();
  for (int64_t i = 0; i < n; ++i) {
    mpz_class c = integer_from_fmpz(fmpz_poly_get_coeff_ptr(p.get(), slong(i)));
    if (c == 0) continue;
    // Powers arrive in ascending order, so the end is the right hint for each insertion. The
    // constant term gets an empty key to stay trimmed: 5 + 2x^2 becomes {}: 5 and {2}: 2.
    terms.emplace_hint(terms.end(), i == 0 ? ExpVec{} : ExpVec{uint32_t(i)}, std::move(c));
  }
  return MultiPoly{std::move(vars), std::move(terms)};
}

}  // namespace quorvane
