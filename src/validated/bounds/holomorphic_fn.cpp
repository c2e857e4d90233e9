/*
 * Turns an expression tree into a flat list of steps, one register per step, and replays that list
 * over Arb complex balls. Compilation visits operands before their parent, so a step reads
 * registers filled by earlier steps, and a refusal anywhere makes the whole compilation return
 * none. Constants are written into the registers once, after the steps are known. Evaluation
 * copies the argument into the variable's register, runs the steps in order, stops at the first
 * non-finite result, and otherwise copies out the last register.
 */
#include "validated/bounds/holomorphic_fn.hpp"

#include <acb_hypgeom.h>

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <string_view>

#include "flint/integer.hpp"

namespace quorvane {

namespace {

// Degrees are tracked up to here, so that sums and products cannot overflow.
constexpr uint64_t kMaxDegree = uint64_t(1) << 30;

}  // namespace

std::optional<HolomorphicFn> HolomorphicFn::compile(const ExprPool& pool, ExprId expr, ExprId var, slong prec) {
  std::vector<Step> steps;
  std::vector<uint32_t> args;
  // Constants are kept as (register, node) and written once the registers exist.
  std::vector<std::pair<uint32_t, ExprId>> constants;
  // Maps a compiled node to its register, so a shared subexpression is evaluated once per run and
  // the variable gets a single Var step.
  absl::flat_hash_map<ExprId, uint32_t> seen;
  // The polynomial degree of each register, while every step keeps it one.
  std::vector<std::optional<uint64_t>> degrees;
  // Pushes to steps and degrees together, which keeps step index, degree index and register number
  // equal. Omitting the degree marks the register as not known to be polynomial.
  auto emit = [&](Step s, std::optional<uint64_t> degree = std::nullopt) {
    steps.push_back(s);
    degrees.push_back(degree);
    return uint32_t(steps.size() - 1);
  };
  auto visit = [&](auto&& self, ExprId id) -> std::optional<uint32_t> {
    if (auto it = seen.find(id); it != seen.end()) return it->second;
    const ExprData& d = pool.node(id);
    std::optional<uint32_t> reg;
    if (std::holds_alternative<node::Symbol>(d)) {
      if (id != var) return std::nullopt;
      reg = emit({Op::Var, 0, 0, 0}, 1);
    } else if (std::holds_alternative<node::Integer>(d) || std::holds_alternative<node::Rational>(d)) {
      reg = emit({Op::Const, 0, 0, 0}, 0);
      constants.emplace_back(*reg, id);
    } else if (const auto* f = std::get_if<node::Float>(&d)) {
      // NaN and infinities are refused here, since no finite ball could hold them.
      if (!mpfr_number_p(f->value.inner.get())) return std::nullopt;
      reg = emit({Op::Const, 0, 0, 0}, 0);
      constants.emplace_back(*reg, id);
    } else if (std::holds_alternative<node::Add>(d) || std::holds_alternative<node::Mul>(d)) {
      const auto& children =
          std::holds_alternative<node::Add>(d) ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
      if (children.empty()) return std::nullopt;
      const bool sum = std::holds_alternative<node::Add>(d);
      // Gathered locally because visiting a later child can append its own operands to args.
      // Inserting them in one go afterwards keeps this step's operands contiguous from first.
      std::vector<uint32_t> ops;
      std::optional<uint64_t> degree = 0;
      // A run of equal factors (a sorted product keeps them together) is one
      // power: the pool flattens nested squarings into thousands of copies.
      for (size_t i = 0; i < children.size();) {
        // In a sum j stays at i + 1, so equal terms remain separate operands. In x·x·x·sin(x) the
        // first run has length 3 and becomes PowInt with power 3, leaving the Mul two operands.
        size_t j = i + 1;
        while (!sum && j < children.size() && children[j] == children[i]) ++j;
        auto r = self(self, children[i]);
        if (!r) return std::nullopt;
        if (j - i > 1) {
          const std::optional<uint64_t> db = degrees[*r];
          const uint64_t k = j - i;
          r = emit({Op::PowInt, *r, 0, int64_t(k)}, db && *db <= kMaxDegree ? std::optional<uint64_t>(*db * k) : std::nullopt);
        }
        i = j;
        ops.push_back(*r);
        const auto& dc = degrees[*r];
        // A sum takes the larger degree and a product adds them: x + 1 and x^3 give 3 as a sum and
        // 4 as a product. Cancellation is not noticed, so this is an upper bound. One operand
        // without a degree clears it for the whole node.
        if (degree && dc && *dc <= kMaxDegree) degree = sum ? std::max(*degree, *dc) : *degree + *dc;
        else degree = std::nullopt;
      }
      const uint32_t first = uint32_t(args.size());
      args.insert(args.end(), ops.begin(), ops.end());
      reg = emit({sum ? Op::Add : Op::Mul, first, uint32_t(ops.size()), 0}, degree);
    } else if (const auto* p = std::get_if<node::Pow>(&d)) {
      auto base = self(self, p->base);
      if (!base) return std::nullopt;
      const auto* k = std::get_if<node::Integer>(&pool.node(p->exp));
      // Integer exponents get their own step because acb_pow_si accepts a base that is negative or
      // contains zero, while PowReal goes through a logarithm that refuses such a base.
      if (k && mpz_fits_slong_p(k->value.inner.get_mpz_t())) {
        const long n = mpz_get_si(k->value.inner.get_mpz_t());
        if (n >= (1L << 32) || n <= -(1L << 32)) return std::nullopt;
        // This refers into degrees, which emit may reallocate, so the new degree must be computed
        // before the push, as it is in the argument below. For (x^2 + 1)^3 it is 2·3 = 6; a
        // negative exponent gives none.
        const auto& db = degrees[*base];
        const bool poly = n >= 0 && db && *db <= kMaxDegree && uint64_t(n) <= kMaxDegree;
        reg = emit({Op::PowInt, *base, 0, n}, poly ? std::optional<uint64_t>(*db * uint64_t(n)) : std::nullopt);
      } else {
        auto e = self(self, p->exp);
        if (!e) return std::nullopt;
        reg = emit({Op::PowReal, *base, *e, 0});
      }
    } else if (const auto* f = std::get_if<node::Func>(&d)) {
      if (f->args.size() != 1) return std::nullopt;
      static constexpr std::pair<std::string_view, Op> kHeads[] = {
          {"exp", Op::Exp},   {"log", Op::Log},   {"ln", Op::Log},     {"sqrt", Op::Sqrt},
          {"sin", Op::Sin},   {"cos", Op::Cos},   {"tan", Op::Tan},    {"sinh", Op::Sinh},
          {"cosh", Op::Cosh}, {"tanh", Op::Tanh}, {"atan", Op::Atan},  {"erf", Op::Erf},
          {"erfc", Op::Erfc},
      };
      const auto* head = std::find_if(std::begin(kHeads), std::end(kHeads), [&](const auto& h) { return h.first == f->name; });
      if (head == std::end(kHeads)) return std::nullopt;
      auto a = self(self, f->args[0]);
      if (!a) return std::nullopt;
      reg = emit({head->second, *a, 0, 0});
    } else {
      return std::nullopt;
    }
    // Recorded after the step is emitted, so a hit in seen refers to an existing register.
    seen.emplace(id, *reg);
    return reg;
  };
  if (!visit(visit, expr)) return std::nullopt;

  AcbVec regs(slong(steps.size()));
  // Integers and floats are stored exactly. A rational such as 1/3 is divided at prec bits and the
  // rounding error goes into the radius, so the ball still contains the true quotient.
  for (const auto& [r, id] : constants) {
    arb_ptr re = acb_realref(regs[r]);
    const ExprData& d = pool.node(id);
    if (const auto* i = std::get_if<node::Integer>(&d)) {
      arb_set_fmpz(re, fmpz_from_integer(i->value.inner).get());
    } else if (const auto* q = std::get_if<node::Rational>(&d)) {
      arb_fmpz_div_fmpz(re, fmpz_from_integer(q->value.inner.get_num()).get(),
                        fmpz_from_integer(q->value.inner.get_den()).get(), prec);
    } else {
      arf_set_mpfr(arb_midref(re), std::get<node::Float>(d).value.inner.get());
      mag_zero(arb_radref(re));
    }
  }
  // The root is emitted after all its operands, so the last entry belongs to the whole expression.
  const std::optional<uint64_t> degree = degrees.back();
  return HolomorphicFn(std::move(steps), std::move(args), std::move(regs), prec, degree);
}

bool HolomorphicFn::run(const Step& s, acb_ptr out) const {
  const slong p = prec_;
  // For Add and Mul, first is an index into args_, not a register, so it must not be used to index
  // regs_.
  acb_srcptr a = s.op == Op::Add || s.op == Op::Mul ? nullptr : regs_[s.first];
  switch (s.op) {
    case Op::Var:
    // The register already holds its value; the finiteness check at the end still applies, so a
    // non-finite argument is rejected here.
    case Op::Const: break;
    case Op::Add:
    case Op::Mul:
      acb_set(out, regs_[args_[s.first]]);
      for (uint32_t j = 1; j < s.count; ++j) {
        if (s.op == Op::Add)
          acb_add(out, out, regs_[args_[s.first + j]], p);
        else
          acb_mul(out, out, regs_[args_[s.first + j]], p);
      }
      break;
    case Op::PowInt: acb_pow_si(out, a, slong(s.power), p); break;
    case Op::PowReal: {
      // z^w = exp(w·log z) on the principal branch, as the real rule reads it.
      Acb l;
      // The flag 1 requests the analytic version: a ball touching the cut along the nonpositive
      // reals gives a non-finite result, which the final check turns into false. Log and Sqrt
      // below rely on the same flag.
      acb_log_analytic(l.get(), a, 1, p);
      acb_mul(l.get(), l.get(), regs_[s.count], p);
      acb_exp(out, l.get(), p);
      break;
    }
    case Op::Exp: acb_exp(out, a, p); break;
    case Op::Log: acb_log_analytic(out, a, 1, p); break;
    case Op::Sqrt: acb_sqrt_analytic(out, a, 1, p); break;
    case Op::Sin: acb_sin(out, a, p); break;
    case Op::Cos: acb_cos(out, a, p); break;
    case Op::Tan: acb_tan(out, a, p); break;
    case Op::Sinh: acb_sinh(out, a, p); break;
    case Op::Cosh: acb_cosh(out, a, p); break;
    case Op::Tanh: acb_tanh(out, a, p); break;
    case Op::Atan: {
      // The cuts of atan run along the imaginary axis from ±i outward.
      Arf m;
      arb_get_abs_ubound_arf(m.get(), acb_imagref(a), p);
      // Looks at the imaginary part alone, so a ball around 2 + 1.5i is refused although it lies
      // off the cuts.
      if (arf_cmp_si(m.get(), 1) >= 0) return false;
      acb_atan(out, a, p);
      break;
    }
    case Op::Erf: acb_hypgeom_erf(out, a, p); break;
    case Op::Erfc: acb_hypgeom_erfc(out, a, p); break;
  }
  return acb_is_finite(out);
}

// out is written after the last step succeeds, so a false return leaves it unchanged.
bool HolomorphicFn::eval(acb_ptr out, acb_srcptr z) const {
  for (size_t i = 0; i < steps_.size(); ++i) {
    acb_ptr r = regs_[slong(i)];
    if (steps_[i].op == Op::Var) acb_set(r, z);
    if (!run(steps_[i], r)) return false;
  }
  acb_set(out, regs_[slong(steps_.size() - 1)]);
  return true;
}

}  // namespace quorvane
