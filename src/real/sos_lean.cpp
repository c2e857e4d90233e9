// Lean 4 text of positivity certificates: the identity proved by `ring`, the
// non-negativity derived with Mathlib tactics. Nothing is emitted for a
// certificate that fails verification, for names that are not identifiers,
// or for a text that would contain "sorry" or "admit".
#include <algorithm>
#include <set>

#include "real/sos_cert.hpp"

namespace quorvane::real {

namespace {

// Decodes one UTF-8 code point; 0 for malformed input.
char32_t next_code_point(const std::string& s, size_t& i) {
  const unsigned char c = s[i];
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  char32_t cp = len == 1 ? c : c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const unsigned char d = s[i + k];
    if ((d >> 6) != 2) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  i += len;
  return cp;
}

// Letters of the Latin, Greek and Cyrillic blocks; other scripts are refused
// (no Lean text is the sound answer when a name cannot be checked).
bool is_letter(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
  if (c >= 0x391 && c <= 0x3C9) return c != 0x3A2;
  return c >= 0x400 && c <= 0x4FF;
}

bool is_identifier(const std::string& name) {
  if (name.empty()) return false;
  size_t i = 0;
  bool first = true;
  while (i < name.size()) {
    const char32_t c = next_code_point(name, i);
    if (c == 0) return false;
    const bool ok = is_letter(c) || c == '_' || (!first && c >= '0' && c <= '9');
    if (!ok) return false;
    first = false;
  }
  return true;
}

std::string lean_rational(const mpq_class& q) {
  if (q.get_den() == 1) return "(" + q.get_num().get_str() + " : ℝ)";
  return "((" + q.get_num().get_str() + " : ℝ) / (" + q.get_den().get_str() + " : ℝ))";
}

bool constant_exponents(const Exponents& e) {
  return std::all_of(e.begin(), e.end(), [](uint32_t x) { return x == 0; });
}

}  // namespace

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

std::optional<std::string> PositivityCertificate::to_lean() const {
  if (verify()) return std::nullopt;
  for (const std::string& n : names)
    if (!is_identifier(n)) return std::nullopt;
  const size_t n = names.size();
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
    all_binders += "(" + names[i] + " : ℝ) ";
    if (used[i]) used_binders += "(" + names[i] + " : ℝ) ";
  }
  const std::string T = target.to_lean(names);
  std::string R;
  for (const CertBlock& b : blocks)
    for (const WeightedSquare& s : b.squares) {
      std::vector<std::string> f;
      if (s.weight != 1) f.push_back(lean_rational(s.weight));
      for (size_t i : b.factors) f.push_back(constraints[i].to_lean(names));
      f.push_back(s.poly.to_lean(names) + " ^ (2 : ℕ)");
      std::string term;
      for (const std::string& x : f) term += (term.empty() ? "" : " * ") + x;
      R += (R.empty() ? "" : " + ") + term;
    }
  R = R.empty() ? "(0 : ℝ)" : "(" + R + ")";
  std::string text = "import Mathlib.Tactic\n\n";
  text += std::string("-- Quorvane positivity certificate (") + kind_word() + ", degree " + std::to_string(degree) + ")\n";
  text += "-- " + claim() + "\n\n";
  if (auto m = find_multiplier()) {
    const uint32_t N = m->total_degree() / 2;
    std::string S, A;
    for (size_t i = 0; i < n; ++i) {
      S += (i ? " + " : "") + names[i] + " ^ 2";
      A += (i ? " " : "") + names[i];
    }
    const std::string Base = "(" + S + ")";
    const std::string Pow = N == 1 ? Base : "(" + S + ") ^ " + std::to_string(N);
    text += "theorem quorvane_multiplier_factor " + all_binders + ":\n    " + Pow + " * (" + T + ") = " + R +
            " := by\n  ring\n\n";
    text += "theorem quorvane_rhs_nonneg " + all_binders + ":\n    (0 : ℝ) ≤ " + R + " := by\n  positivity\n\n";
    text += "theorem quorvane_nonneg " + all_binders + ":\n    (0 : ℝ) ≤ " + T + " := by\n";
    text += "  have hid := quorvane_multiplier_factor " + A + "\n";
    text += "  have hrhs := quorvane_rhs_nonneg " + A + "\n";
    if (n == 1) {
      text += "  by_cases hz : " + names[0] + " = 0\n  · subst hz\n    norm_num\n";
      text += "  · have hs0 : (0 : ℝ) < " + Base + " := by\n      nlinarith [sq_pos_of_ne_zero hz]\n";
    } else {
      std::string conj, hyps, substs;
      for (size_t i = 0; i < n; ++i) {
        conj += (i ? " ∧ " : "") + names[i] + " = 0";
        hyps += (i ? ", " : "") + ("h" + std::to_string(i + 1));
        substs += (i ? "\n" : "") + ("    subst h" + std::to_string(i + 1));
      }
      text += "  by_cases hz : " + conj + "\n";
      text += "  · obtain ⟨" + hyps + "⟩ := hz\n" + substs + "\n    norm_num\n";
      auto hint = [&](size_t k, const std::string& h) {
        std::string s = "nlinarith [sq_pos_of_ne_zero " + h;
        for (size_t i = 0; i < n; ++i)
          if (i != k) s += ", sq_nonneg " + names[i];
        return s + "]";
      };
      auto split = [&](auto&& self, size_t d, const std::string& H, size_t b) -> std::string {
        const std::string I(d, ' ');
        std::string s = I + "rcases not_and_or.mp " + H + " with h0 | hz'\n" + I + "· " + hint(b, "h0") + "\n";
        if (b + 2 < n) return s + I + "·\n" + self(self, d + 2, "hz'", b + 1);
        return s + I + "· " + hint(b + 1, "hz'") + "\n";
      };
      text += "  · have hs0 : (0 : ℝ) < " + Base + " := by\n" + split(split, 6, "hz", 0);
    }
    if (N == 1)
      text += "    nlinarith [hid, hrhs, hs0]\n";
    else
      text += "    have hs : (0 : ℝ) < " + Pow + " := pow_pos hs0 " + std::to_string(N) +
              "\n    nlinarith [hid, hrhs, hs]\n";
  } else if (constraints.empty()) {
    text += "theorem quorvane_sos_identity " + used_binders + ":\n    " + T + " = " + R + " := by\n  ring\n\n";
    text += "theorem quorvane_nonneg " + used_binders + ":\n    (0 : ℝ) ≤ " + T +
            " := by\n  rw [quorvane_sos_identity]\n  positivity\n";
  } else {
    std::string hyps;
    for (size_t i = 0; i < constraints.size(); ++i)
      hyps += "(hg" + std::to_string(i) + " : (0 : ℝ) ≤ " + constraints[i].to_lean(names) + ") ";
    text += "theorem quorvane_positivstellensatz_identity " + used_binders + ":\n    " + T + " = " + R +
            " := by\n  ring\n\n";
    std::set<std::string> hints;
    for (const CertBlock& b : blocks)
      for (const WeightedSquare& s : b.squares) {
        const std::string base = "sq_nonneg " + s.poly.to_lean(names);
        if (b.factors.empty()) {
          hints.insert(base);
          continue;
        }
        // A nested proof term is an argument: it needs its parentheses.
        auto arg = [](const std::string& t) { return t.find(' ') == std::string::npos ? t : "(" + t + ")"; };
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
  if (text.find("sorry") != std::string::npos || text.find("admit") != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace quorvane::real
