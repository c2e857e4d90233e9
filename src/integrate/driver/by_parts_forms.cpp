/*
 * Rewrites the two expressions a by-parts iteration depends on. choose_antiderivative_form
 * shortens v, the integral of dv, before it is multiplied and differentiated; integrand_forms
 * lists ways to write v·du, which the chain tries in order until a nested integration solves one.
 * normalize_radicals supplies the forms with reshaped square roots and is run twice, first with
 * proven joins, then with unproven ones. The list keeps that boundary in `proven`, so the caller
 * knows which answers need a further check.
 */
#include "integrate/driver/by_parts_forms.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "integrate/expr/radical_rewrite.hpp"
#include "integrate/expr/root_signs.hpp"
#include "integrate/expr/terms.hpp"
#include "integrate/expr/power_forms.hpp"
#include "integrate/gate/verify.hpp"
#include "poly/cancel.hpp"
#include "poly/unipoly.hpp"

namespace quorvane::by_parts {

namespace {

// Both signs near the origin and further out, away from small integers.
constexpr std::array<double, 10> kSamplePoints = {0.1237, -0.1237, 0.3719, -0.3719, 0.6113,
                                                  -0.6113, 1.4231, -1.4231, 2.8123, -2.8123};
// Caps the loops of both choose_antiderivative_form and normalize_radicals; reaching it keeps
// whatever was accepted so far.
constexpr int kMaxIterations = 3;
constexpr std::size_t kMaxUnprovenRoots = 6;

// Appends e unless the list holds it; true when it was new.
bool append_new(std::vector<ExprId>& list, ExprId e) {
  if (std::ranges::find(list, e) != list.end()) return false;
  list.push_back(e);
  return true;
}

std::optional<ExprId> cancelled(ExprId e, ExprId x, ExprPool& pool) {
  auto c = cancel(pool, e, {x});
  if (!c) return std::nullopt;
  return *c;
}

// The sum with each term's square-root factors merged, when that changes it.
std::optional<ExprId> merge_roots_termwise(ExprId e, ExprId x, ExprPool& pool, UnprovenJoin* unproven = nullptr) {
  const auto* s = std::get_if<node::Add>(&pool.node(e));
  if (!s) return std::nullopt;
  std::vector<ExprId> terms;
  // The children are copied first, since s points into the pool and merging can add nodes to it.
  for (ExprId t : std::vector<ExprId>(s->children)) terms.push_back(merge_sqrt_factors(t, x, pool, unproven).value_or(t));
  const ExprId merged = simplified(pool.add(std::move(terms)), pool);
  if (merged == e) return std::nullopt;
  return merged;
}

// Whether two of the roots have radicands not shown never negative together
// (√x and √(x + 1): both negative for x < −1). Past a few roots the pairs
// are not read, and none is joined unproven.
bool has_unproven_pair(const std::vector<ExprId>& roots, ExprId x, ExprPool& pool) {
  if (roots.size() > kMaxUnprovenRoots) return false;
  for (std::size_t i = 0; i < roots.size(); ++i)
    for (std::size_t j = i + 1; j < roots.size(); ++j) {
      const ExprId u = std::get<node::Func>(pool.node(roots[i])).args[0];
      const ExprId v = std::get<node::Func>(pool.node(roots[j])).args[0];
      if (!never_negative_together(u, v, x, pool)) return true;
    }
  return false;
}

}  // namespace

// Points where either side has no finite value are skipped, so a form real only for x > 0 is
// judged on the five positive points. With no comparable point the answer is false. The tolerance
// is absolute near zero and relative for large values: about 1e-9 at 0, about 1e-6 at 1000.
bool agrees_numerically(ExprId t, ExprId reference, ExprId x, const ExprPool& pool) {
  int counted = 0;
  for (const double p : kSamplePoints) {
    const auto [a, b] = values_at(t, reference, x, p, pool);
    if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) continue;
    if (std::fabs(*a - *b) > (std::max(std::fabs(*a), std::fabs(*b)) + 1.0) * 1e-9) return false;
    ++counted;
  }
  return counted > 0;
}

// Two expressions advance separately: `current` is the shortest form the gate has let through, and
// `input` is the smallest form produced, checked or not, which seeds the next round. An unaccepted
// form can thus lead to a better one without being returned. If nothing shorter passes, v_start
// comes back.
ExprId choose_antiderivative_form(ExprId v_start, ExprId dv, ExprId x, ExprPool& pool) {
  ExprId current = v_start;
  ExprId input = v_start;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    charge_budget();
    const ExprId f1 = simplified(normalize_integer_powers(simplified_expanded(input, pool), pool), pool);
    const ExprId t = normalize_integer_powers(rationalize_negative_powers(f1, pool), pool);
    std::vector<ExprId> list{f1, simplified(t, pool), simplified_expanded(t, pool)};
    // The bound stays at the three starting forms although the list grows, so merged forms are not
    // merged again.
    for (std::size_t i = 0; i < 3; ++i) append_new(list, simplified(merge_like_terms(list[i], pool), pool));
    for (std::size_t i = 0, n = list.size(); i < n; ++i)
      if (auto c = cancelled(list[i], x, pool)) append_new(list, simplified(*c, pool));
    std::vector<uint64_t> sizes;
    for (ExprId e : list) sizes.push_back(expr_tree_size(e, pool));
    const ExprId smallest = list[std::ranges::min_element(sizes) - sizes.begin()];
    const ExprId start = current;
    uint64_t current_size = expr_tree_size(current, pool);
    for (std::size_t i = 0; i < list.size(); ++i) {
      // The size test comes before the gate, sparing a verification that could not help. From size
      // 20, candidates of 15, 12 and 14 are taken, taken and skipped.
      if (list[i] == current || sizes[i] >= current_size) continue;
      if (verify_antiderivative(list[i], dv, x, pool) == Verdict::Rejected) continue;
      current = list[i];
      current_size = sizes[i];
    }
    if (current == start && smallest == input) break;
    input = smallest;
  }
  return current;
}

IntegrandForms integrand_forms(ExprId w, ExprId x, ExprPool& pool) {
  const ExprId w1 = simplified(w, pool);
  std::vector<ExprId> forms{w1};
  append_new(forms, simplified_expanded(w, pool));
  if (auto c = cancelled(w1, x, pool)) append_new(forms, simplified(*c, pool));
  for (std::size_t i = 0, n = forms.size(); i < n; ++i)
    append_new(forms, simplified(merge_like_terms(forms[i], pool), pool));
  // Root joins start from this snapshot, not from forms already joined.
  const std::vector<ExprId> plain = forms;
  std::vector<ExprId> extras;
  for (ExprId e : plain) {
    if (auto r = merge_sqrt_factors(e, x, pool)) extras.push_back(*r);
    if (auto r = merge_roots_termwise(e, x, pool)) extras.push_back(*r);
    if (const ExprId r = merge_rational_powers(e, pool); r != e) extras.push_back(simplified(r, pool));
  }
  for (ExprId e : extras) append_new(forms, e);
  for (ExprId e : normalize_radicals(w1, x, pool)) append_new(forms, e);
  IntegrandForms out{std::move(forms), 0, {}};
  // Must be read before the unproven forms are appended: the caller treats an index at or past it
  // as resting on an unproven join. A form found both ways keeps its earlier, proven place,
  // because append_new skips duplicates.
  out.proven = out.forms.size();
  // The joins not shown to hold on the whole line, last: the integrand may be
  // real only where they hold, and its answer must then be right off it too.
  for (ExprId e : plain) {
    if (auto r = merge_sqrt_factors(e, x, pool, &out.joins)) append_new(out.forms, *r);
    if (auto r = merge_roots_termwise(e, x, pool, &out.joins)) append_new(out.forms, *r);
  }
  for (ExprId e : normalize_radicals(w1, x, pool, &out.joins)) append_new(out.forms, e);
  return out;
}

std::vector<ExprId> normalize_radicals(ExprId w1, ExprId x, ExprPool& pool, UnprovenJoin* unproven) {
  std::vector<ExprId> roots;
  collect_dependent_sqrts(w1, x, pool, roots);
  if (roots.empty()) return {};
  // One root of an integer polynomial: the rewrites have nothing to split or merge.
  if (roots.size() == 1 && univariate_terms_z(std::get<node::Func>(pool.node(roots[0])).args[0], x, pool)) return {};
  // Without such a pair the unproven run has nothing to add to the proven one.
  if (unproven && !has_unproven_pair(roots, x, pool)) return {};
  std::vector<ExprId> accepted;
  ExprId current = w1;
  for (int pass = 0; pass < kMaxIterations; ++pass) {
    charge_budget();
    ExprId r = normalize_integer_powers(simplified_expanded(current, pool), pool);
    r = split_sqrt_of_fraction(extract_square_factors(merge_sqrt_factors_deep(r, x, pool, unproven), x, pool), x, pool);
    r = simplified(normalize_integer_powers(r, pool), pool);
    const ExprId e = simplified(normalize_integer_powers(rationalize_negative_powers(r, pool), pool), pool);
    std::vector<ExprId> tries{r, e};
    for (ExprId base : {r, e})
      if (auto c = cancelled(base, x, pool)) tries.push_back(simplified(normalize_integer_powers(*c, pool), pool));
    bool changed = false;
    std::optional<ExprId> last;
    for (ExprId t : tries) {
      // Each try is compared with w1, not with the previous pass, so small deviations cannot build
      // up over passes.
      if (!agrees_numerically(t, w1, x, pool)) continue;
      if (t != w1) append_new(accepted, t);
      if (t != current) changed = true;
      last = t;
    }
    // `last` is set whenever `changed` is true, so the dereference is guarded. A pass whose last
    // accepted try is `current` again would only repeat itself.
    if (!changed || *last == current) break;
    current = *last;
  }
  return accepted;
}

}  // namespace quorvane::by_parts
