// Lean 4 text of positivity certificates: the identity proved by `ring`, the
// non-negativity derived with Mathlib tactics. The variables are written
// under generated names (v0, v1, …) listed in a comment, as in every other
// certificate: a user's name may be a Lean keyword or no identifier at all.
// Nothing is emitted for a certificate that fails verification, for a
// variable that is not a symbol, or for a text that would contain "sorry" or
// "admit".
#include <algorithm>
#include <set>

#include "lean/lean_scope.hpp"
#include "real/sos_cert.hpp"

namespace quorvane::real {

namespace {

// The numerals carry their type because an untyped 1 / 2 could be read as division of naturals,
// which is 0. For example, −3/4 becomes ((-3 : ℝ) / (4 : ℝ)).
std::string lean_rational(const mpq_class& q) {
  if (q.get_den() == 1) return "(" + q.get_num().get_str() + " : ℝ)";
  return "((" + q.get_num().get_str() + " : ℝ) / (" + q.get_den().get_str() + " : ℝ))";
}

// Also true for an empty exponent vector, the case of no variables.
bool constant_exponents(const Exponents& e) {
  return std::all_of(e.begin(), e.end(), [](uint32_t x) { return x == 0; });
}

}  // namespace

// Writes the terms in reverse stored order. A coefficient of 1 is left out except on the constant
// term, which would otherwise have no factor to print. With the name v0, 3x² becomes ((3 : ℝ) *
// (v0 : ℝ) ^ (2 : ℕ)). There must be a name for each variable that occurs, or names.at throws.
std::string RatPoly::to_lean(const std::vector<std::string>& names) const {
  if (terms.empty()) return "(0 : ℝ)";
  std::string out;
  for (auto it = terms.rbegin(); it != terms.rend(); ++it) {
    const auto& [e, c] = *it;
    std::vector<std::string> f;
    if (constant_exponents(e) || c != 1) f.push_back(lean_rational(c));
    for (size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      f.push_back(e[i] == 1 ? "(" + names.at(i) + " : ℝ)"
                            : "(" + names.at(i) + " : ℝ) ^ (" + std::to_string(e[i]) + " : ℕ)");
    }
    std::string term;
    for (const std::string& s : f) term += (term.empty() ? "" : " * ") + s;
    out += (out.empty() ? "" : " + ") + term;
  }
  return "(" + out + ")";
}

std::optional<std::string> PositivityCertificate::to_lean(const ExprPool& pool) const {
  // A value from verify() means that the check failed.
  if (verify()) return std::nullopt;
  lean::LeanScope scope(pool);
  std::vector<std::string> lean_names;
  for (ExprId v : vars) {
    if (pool.kind(v) != NodeKind::Symbol) return std::nullopt;
    lean_names.push_back(scope.name_of(v));
  }
  const size_t n = lean_names.size();
  // Theorems used through rw bind only variables that occur somewhere, since rw cannot infer an
  // argument that appears nowhere. The multiplier theorems bind all of them, because the
  // multiplier sums over every variable.
  std::vector<bool> used(n, false);
  auto mark = [&](const RatPoly& p) {
    for (const auto& [e, c] : p.terms)
      for (size_t i = 0; i < e.size() && i < n; ++i)
        if (e[i]) used[i] = true;
  };
  mark(target);
  for (const RatPoly& g : constraints) mark(g);
  for (const CertBlock& b : blocks)
    for (const WeightedSquare& s : b.squares) mark(s.poly);
  std::string all_binders, used_binders;
  for (size_t i = 0; i < n; ++i) {
    all_binders += "(" + lean_names[i] + " : ℝ) ";
    if (used[i]) used_binders += "(" + lean_names[i] + " : ℝ) ";
  }
  const std::string T = target.to_lean(lean_names);
  std::string R;
  for (const CertBlock& b : blocks)
    for (const WeightedSquare& s : b.squares) {
      // One summand is weight · constraint factors · square, with a weight of 1 left out.
      std::vector<std::string> f;
      if (s.weight != 1) f.push_back(lean_rational(s.weight));
      for (size_t i : b.factors) f.push_back(constraints[i].to_lean(lean_names));
      f.push_back(s.poly.to_lean(lean_names) + " ^ (2 : ℕ)");
      std::string term;
      for (const std::string& x : f) term += (term.empty() ? "" : " * ") + x;
      R += (R.empty() ? "" : " + ") + term;
    }
  // Without squares the right side still has to be a valid term, so it becomes zero.
  R = R.empty() ? "(0 : ℝ)" : "(" + R + ")";
  std::string text = "import Mathlib.Tactic\n\n";
  text += std::string("-- Quorvane positivity certificate (") + kind_word() + ", degree " + std::to_string(degree) + ")\n";
  text += "-- " + claim_with(lean_names) + "\n\n-- Generated names of the symbols:\n" + scope.comment_map() + "\n";
  // Here the identity proves (Σ v²)^N · p = R instead of p = R. The proof then splits: at the
  // origin the claim is computed directly, and elsewhere the multiplier is positive, so R ≥ 0
  // carries over to p.
  if (auto m = find_multiplier()) {
    const uint32_t N = m->total_degree() / 2;
    std::string S, A;
    for (size_t i = 0; i < n; ++i) {
      S += (i ? " + " : "") + lean_names[i] + " ^ 2";
      A += (i ? " " : "") + lean_names[i];
    }
    const std::string Base = "(" + S + ")";
    const std::string Pow = N == 1 ? Base : "(" + S + ") ^ " + std::to_string(N);
    text += "theorem quorvane_multiplier_factor " + all_binders + ":\n    " + Pow + " * (" + T + ") = " + R +
            " := by\n  ring\n\n";
    text += "theorem quorvane_rhs_nonneg " + all_binders + ":\n    (0 : ℝ) ≤ " + R + " := by\n  positivity\n\n";
    text += "theorem quorvane_nonneg " + all_binders + ":\n    (0 : ℝ) ≤ " + T + " := by\n";
    text += "  have hid := quorvane_multiplier_factor " + A + "\n";
    text += "  have hrhs := quorvane_rhs_nonneg " + A + "\n";
    // A single variable needs no conjunction, so the case split and the positivity step are
    // written directly.
    if (n == 1) {
      text += "  by_cases hz : " + lean_names[0] + " = 0\n  · subst hz\n    norm_num\n";
      text += "  · have hs0 : (0 : ℝ) < " + Base + " := by\n      nlinarith [sq_pos_of_ne_zero hz]\n";
    } else {
      std::string conj, hyps, substs;
      for (size_t i = 0; i < n; ++i) {
        conj += (i ? " ∧ " : "") + lean_names[i] + " = 0";
        hyps += (i ? ", " : "") + ("h" + std::to_string(i + 1));
        substs += (i ? "\n" : "") + ("    subst h" + std::to_string(i + 1));
      }
      text += "  by_cases hz : " + conj + "\n";
      text += "  · obtain ⟨" + hyps + "⟩ := hz\n" + substs + "\n    norm_num\n";
      // If variable k is non-zero its square is positive, and the other squares are at least zero,
      // so the whole sum is positive.
      auto hint = [&](size_t k, const std::string& h) {
        std::string s = "nlinarith [sq_pos_of_ne_zero " + h;
        for (size_t i = 0; i < n; ++i)
          if (i != k) s += ", sq_nonneg " + lean_names[i];
        return s + "]";
      };
      // Peels one variable at a time off the negated conjunction. With three variables the outer
      // split gives v0 ≠ 0 or the rest, and the nested one gives v1 ≠ 0 or v2 ≠ 0. Each level
      // indents two more spaces because Lean reads the nesting from the layout.
      auto split = [&](auto&& self, size_t d, const std::string& H, size_t b) -> std::string {
        const std::string I(d, ' ');
        std::string s = I + "rcases not_and_or.mp " + H + " with h0 | hz'\n" + I + "· " + hint(b, "h0") + "\n";
        if (b + 2 < n) return s + I + "·\n" + self(self, d + 2, "hz'", b + 1);
        return s + I + "· " + hint(b + 1, "hz'") + "\n";
      };
      text += "  · have hs0 : (0 : ℝ) < " + Base + " := by\n" + split(split, 6, "hz", 0);
    }
    // For N = 1 the base is the multiplier itself and hs0 suffices; higher powers need pow_pos to
    // lift its positivity.
    if (N == 1)
      text += "    nlinarith [hid, hrhs, hs0]\n";
    else
      text += "    have hs : (0 : ℝ) < " + Pow + " := pow_pos hs0 " + std::to_string(N) +
              "\n    nlinarith [hid, hrhs, hs]\n";
  } else if (constraints.empty()) {
    // The second theorem rewrites p by this identity, after which positivity works on the visible
    // sum of squares, so the name must agree in both.
    text += "theorem quorvane_sos_identity " + used_binders + ":\n    " + T + " = " + R + " := by\n  ring\n\n";
    text += "theorem quorvane_nonneg " + used_binders + ":\n    (0 : ℝ) ≤ " + T +
            " := by\n  rw [quorvane_sos_identity]\n  positivity\n";
  } else {
    std::string hyps;
    // The number in hg0, hg1 and so on is the constraint's index, which the hints below rely on.
    for (size_t i = 0; i < constraints.size(); ++i)
      hyps += "(hg" + std::to_string(i) + " : (0 : ℝ) ≤ " + constraints[i].to_lean(lean_names) + ") ";
    text += "theorem quorvane_positivstellensatz_identity " + used_binders + ":\n    " + T + " = " + R +
            " := by\n  ring\n\n";
    // A set, so a product that occurs in several squares is passed to nlinarith once, in a fixed
    // order.
    std::set<std::string> hints;
    for (const CertBlock& b : blocks)
      for (const WeightedSquare& s : b.squares) {
        const std::string base = "sq_nonneg " + s.poly.to_lean(lean_names);
        if (b.factors.empty()) {
          hints.insert(base);
          continue;
        }
        // A nested proof term is an argument: it needs its parentheses.
        auto arg = [](const std::string& t) { return t.find(' ') == std::string::npos ? t : "(" + t + ")"; };
        // Folds the factors from the left: for factors 0 and 2 the hint is mul_nonneg (mul_nonneg
        // hg0 hg2) (sq_nonneg …). Weights are left out because nlinarith finds non-negative
        // multipliers itself.
        std::string acc = "hg" + std::to_string(b.factors[0]);
        for (size_t k = 1; k < b.factors.size(); ++k)
          acc = "mul_nonneg " + arg(acc) + " hg" + std::to_string(b.factors[k]);
        hints.insert("mul_nonneg " + arg(acc) + " (" + base + ")");
      }
    std::string joined;
    for (const std::string& h : hints) joined += (joined.empty() ? "" : ", ") + h;
    text += "theorem quorvane_nonneg " + used_binders + hyps + ":\n    (0 : ℝ) ≤ " + T +
            " := by\n  rw [quorvane_positivstellensatz_identity]\n  nlinarith [" + joined + "]\n";
  }
  // This is a plain substring search over the whole text, comments included, so a longer word such
  // as "admittance" also suppresses the output.
  if (text.find("sorry") != std::string::npos || text.find("admit") != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace quorvane::real
