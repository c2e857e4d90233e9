/*
 * Decides whether the boundary terms left by summing a telescoping certificate over a fixed
 * integer box are provably zero, and puts the outcome into words. The term and the certificates
 * are parsed back into polynomial form, the limits become exact integers, two faces per index are
 * tested for vanishing, and last the box is scanned for poles. The first step that fails ends the
 * run with an Unknown verdict that carries its reason. Polynomial slot 0 is n and slot t is the
 * t-th bound index, while boxes, limits and certificates count from 0, hence the shifts by one.
 */
#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "multisum/telescope.hpp"

namespace quorvane::multisum {

namespace {

// Boxes with more integer points than this are not scanned for interior poles.
constexpr uint64_t kMaxScannedPoints = uint64_t(1) << 16;

BoundaryVerdict unknown(std::string reason) { return {BoundaryVerdict::Unknown{std::move(reason)}}; }

// Accepts a limit when its variable coefficients cancel to zero and its constant is an integer: n
// - n + 3 passes as 3, while n + 3 and 1/2 are refused. interior_pole relies on this, because it
// reads just the numerators of the box limits.
std::expected<mpq_class, std::string> constant_limit(ExprId e, const Vars& v, const ExprPool& pool) {
  const std::string text = message_text(pool, e);
  auto form = parse_affine_form(e, v, pool);
  if (!form) return std::unexpected("limit " + text + " is not an integer-affine expression in n and the bound indices");
  for (int64_t c : form->coefficients)
    if (c != 0)
      return std::unexpected("limit " + text +
                             " depends on n or on a bound index; this module only supports constant (n-independent) "
                             "rectangular ranges — see the module docs");
  if (form->constant.get_den() != 1) return std::unexpected("limit " + text + " is not an integer");
  return form->constant;
}

// True means that p is zero for every value of the other variables once x_t = c: x1·x2 vanishes at
// x1 = 0, x1 + x2 does not. A substitution refused for its size gives false.
bool vanishes_at(const MdPoly& p, size_t t, const mpq_class& c) {
  // A zero p has no key to read the variable count from; t + 1 is the smallest count that has a
  // slot t.
  const size_t nv = p.is_zero() ? t + 1 : p.terms.begin()->first.size();
  auto s = MdPoly::substitute(p, t, MdPoly::constant(c, nv));
  return s && s->is_zero();
}

// G_t = R_t·F vanishes on the whole hyperplane x_t = c.
bool face_vanishes(const MdTerm& F, const MdRatFunc& R, size_t t, const mpq_class& c) {
  int64_t zeros = 0, poles = 0;
  for (const MdGammaFactor& g : F.gamma_factors) {
    bool only_t = true;
    for (size_t i = 0; i < g.coefficients.size(); ++i)
      if (i != t && g.coefficients[i] != 0) only_t = false;
    // A factor that also involves n or another index changes its value along the face, so it
    // proves no zero here. Its possible poles are left to interior_pole.
    if (!only_t) continue;
    const mpq_class v = mpq_class(mpz_class(static_cast<long>(g.coefficients[t]))) * c + g.constant;
    // Γ has its poles at 0, -1, -2, … and no zeros, so a negative power of it is zero at exactly
    // those points. For Γ(6 - x)^-1 on the face x = 6, v = -1·6 + 6 = 0, which counts as one zero.
    if (v.get_den() != 1 || v > 0) continue;
    if (g.exponent < 0) zeros += -int64_t(g.exponent);
    else poles += g.exponent;
  }
  // A single pole gives up the proof even when zeros outnumber it, and this must come before the
  // zero count is trusted. The next test does the same for denominators that are zero on the whole
  // face; those that vanish at some of its points are met by the scan in interior_pole, which
  // includes lo and hi + 1.
  if (poles > 0) return false;
  if (vanishes_at(F.rational.den, t, c) || vanishes_at(R.den, t, c)) return false;
  if (zeros > 0) return true;
  return vanishes_at(R.num, t, c);
}

// The sum telescopes only where every G_t is finite: a denominator of F or of
// a certificate that may vanish at an integer point of the box breaks it.
std::optional<std::string> interior_pole(const MdTerm& F, const std::vector<MdRatFunc>& certs,
                                         const std::vector<std::pair<mpq_class, mpq_class>>& box) {
  std::vector<const MdPoly*> dens{&F.rational.den};
  for (const auto& c : certs)
    if (!c.num.is_zero()) dens.push_back(&c.den);  // a zero certificate has no poles
  for (const MdPoly* d : dens)
    if (d->depends_on(0))
      return std::string("a denominator of the term or of a certificate depends on n, so a pole inside the range cannot "
                         "be excluded for every n");
  // Gamma factors in the numerator: one of n alone, Γ(a·n + c) with a ≥ 0 and
  // c > 0, is finite for every n ≥ 0; one of the indices alone is checked at
  // every point; one that mixes n and an index may meet a pole for some n.
  std::vector<const MdGammaFactor*> index_gammas;
  for (const MdGammaFactor& g : F.gamma_factors) {
    // 1/Γ is finite everywhere, so a factor with a negative exponent brings no pole.
    if (g.exponent <= 0) continue;
    bool has_index = false;
    for (size_t i = 1; i < g.coefficients.size(); ++i) has_index = has_index || g.coefficients[i] != 0;
    if (g.coefficients[0] != 0 && has_index)
      return std::string("a gamma factor of the term mixes n and a bound index, so its poles inside the range cannot be excluded for every n");
    if (!has_index) {
      if (g.coefficients[0] < 0 || g.constant <= 0)
        return std::string("a gamma factor of the term in n alone may have a pole for some n");
      continue;
    }
    index_gammas.push_back(&g);
  }
  uint64_t points = 1;
  for (const auto& [lo, hi] : box) {
    const mpz_class width = hi.get_num() - lo.get_num() + 2;  // lo … hi + 1
    if (width <= 0) return std::nullopt;
    // Width is tested first so that get_ui loses nothing, and dividing instead of multiplying
    // keeps points from overflowing. Two axes of width 256 pass: 256 > 65536 / 256 is false, and
    // the product is exactly the limit.
    if (width > mpz_class(static_cast<unsigned long>(kMaxScannedPoints)) || points > kMaxScannedPoints / width.get_ui())
      return std::string("the range is too large to scan for poles of the certificates");
    points *= width.get_ui();
  }
  std::vector<mpz_class> x;
  for (const auto& [lo, hi] : box) x.push_back(lo.get_num());
  const size_t m = box.size();
  for (uint64_t k = 0; k < points; ++k) {
    budget_poll();
    for (const MdPoly* d : dens) {
      // The denominator at this point (n does not occur): substitute each index.
      MdPoly v = *d;
      // Substitution keeps the length of the keys, so slot t + 1 stays right while the indices are
      // replaced one by one. The loop must stop once v is zero, since there is then no first key
      // to take nv from.
      for (size_t t = 0; t < m && !v.is_zero(); ++t) {
        const size_t nv = v.terms.begin()->first.size();
        auto s = MdPoly::substitute(v, t + 1, MdPoly::constant(mpq_class(x[t]), nv));
        if (!s) return std::string("a certificate denominator is too large to evaluate");
        v = std::move(*s);
      }
      if (v.is_zero()) return std::string("a denominator of the term or of a certificate vanishes inside the range");
    }
    for (const MdGammaFactor* g : index_gammas) {
      mpq_class arg = g->constant;
      for (size_t t = 0; t < m; ++t) arg += mpq_class(mpz_class(static_cast<long>(g->coefficients[t + 1]))) * mpq_class(x[t]);
      if (arg.get_den() == 1 && arg <= 0) return std::string("a gamma factor of the term has a pole inside the range");
    }
    // The first index moves fastest; an axis already at hi + 1 returns to lo and carries into the
    // next. For two axes with limits 0 … 1 the points run (0,0), (1,0), (2,0), (0,1) and so on to
    // (2,2), nine in all.
    for (size_t t = 0; t < m; ++t) {  // next point, odometer order
      if (x[t] < box[t].second.get_num() + 1) {
        ++x[t];
        break;
      }
      x[t] = box[t].first.get_num();
    }
  }
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + texts[i];
  return out;
}

}  // namespace

// The counts are compared before any parsing because the loops below use one m to index
// certificates, limits and box. The result is Vanishes or Unknown, and Unknown does not say that
// the boundary is nonzero.
BoundaryVerdict boundary_status(const MdCertificate& cert, ExprId term, ExprId n, const std::vector<ExprId>& indices,
                                const std::vector<std::pair<ExprId, ExprId>>& limits, ExprPool& pool) {
  const size_t m = indices.size();
  if (m != limits.size())
    return unknown(std::to_string(m) + " bound indices were supplied but " + std::to_string(limits.size()) + " limit pairs");
  if (cert.certs.size() != limits.size())
    return unknown("result carries " + std::to_string(cert.certs.size()) + " certificates but " + std::to_string(m) +
                   " bound indices were supplied");
  if (m == 0)
    return unknown("term does not re-parse as proper hypergeometric: telescoping2d: invalid input: at least one bound "
                   "index is required");
  const Vars v{n, indices};
  auto F = parse_md_term(term, v, pool);
  if (!F) return unknown("term does not re-parse as proper hypergeometric: " + F.error().display());
  std::vector<MdRatFunc> R;
  for (size_t i = 0; i < m; ++i) {
    auto r = parse_md_rational(cert.certs[i], v, pool);
    if (!r) return unknown("certificate " + std::to_string(i + 1) + " does not parse back into Q(n,x)");
    R.push_back(std::move(*r));
  }
  std::vector<std::pair<mpq_class, mpq_class>> box;
  for (const auto& [lo, hi] : limits) {
    auto l = constant_limit(lo, v, pool);
    if (!l) return unknown(l.error());
    auto h = constant_limit(hi, v, pool);
    if (!h) return unknown(h.error());
    box.emplace_back(*l, *h);
  }
  for (size_t t = 1; t <= m; ++t) {
    const auto& [lo, hi] = box[t - 1];
    // Summing G_t(x_t + 1) - G_t(x_t) over lo … hi leaves G_t(hi + 1) - G_t(lo), so the upper face
    // lies one past the limit: a range 0 … 5 is tested at 0 and 6.
    const std::pair<mpq_class, std::string> faces[] = {{lo, "x" + std::to_string(t) + " = lo"},
                                                       {hi + 1, "x" + std::to_string(t) + " = hi + 1"}};
    for (const auto& [c, label] : faces)
      if (!face_vanishes(*F, R[t - 1], t, c))
        return unknown("boundary face at " + label +
                       " was not provably zero by the (deliberately conservative) pointwise criterion this module "
                       "implements");
  }
  if (auto pole = interior_pole(*F, R, box)) return unknown(*pole);
  return {BoundaryVerdict::Vanishes{}};
}

// The other two alternatives are tested first because the last return reads Unknown with std::get,
// which throws if the variant holds something else.
std::string telescoping2d_boundary_reason(const BoundaryVerdict& v, const std::string& j, const std::string& k) {
  if (std::holds_alternative<BoundaryVerdict::Vanishes>(v.value))
    return "all four boundary strips for " + j + ", " + k +
           " were proved to vanish identically (pointwise, which is sufficient but not necessary), so the homogeneous "
           "recurrence sum_i a_i(n)*S(n+i) = 0 holds for the double sum";
  if (auto* b = std::get_if<BoundaryVerdict::Nonzero>(&v.value))
    return "the boundary does not vanish; b(" + std::to_string(b->b) + ") != 0 was checked exactly";
  return "the 2-D boundary for " + j + ", " + k + " could not be decided (" +
         std::get<BoundaryVerdict::Unknown>(v.value).reason +
         "); the certificate proves the telescoping identity in (j,k) and NOTHING follows about sum_j sum_k F(n,j,k) "
         "until this is discharged independently";
}

// The counts in the text come from the number of names, so texts needs one entry per bound index:
// three names give 6 faces and a 3-fold sum.
std::string telescoping_boundary_reason(const BoundaryVerdict& v, const std::vector<std::string>& texts) {
  const std::string all = joined(texts);
  const size_t m = texts.size();
  if (std::holds_alternative<BoundaryVerdict::Vanishes>(v.value))
    return "all " + std::to_string(2 * m) + " boundary faces for " + all +
           " were proved to vanish identically (pointwise, which is sufficient but not necessary), so the homogeneous "
           "recurrence sum_i a_i(n)*S(n+i) = 0 holds for the " + std::to_string(m) + "-fold sum";
  if (auto* b = std::get_if<BoundaryVerdict::Nonzero>(&v.value))
    return "the boundary does not vanish; b(" + std::to_string(b->b) + ") != 0 was checked exactly";
  return "the boundary for " + all + " could not be decided (" + std::get<BoundaryVerdict::Unknown>(v.value).reason +
         "); the certificate proves the telescoping identity in the bound indices and NOTHING follows about the sum "
         "until this is discharged independently";
}

}  // namespace quorvane::multisum
