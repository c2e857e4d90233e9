#pragma once
// Prenex form of a sentence in negation normal form: the quantifiers moved in
// front, outermost first, over a quantifier-free matrix. A bound variable
// that another quantifier of a conjunct or disjunct binds too, or that is free
// there, is renamed to a fresh symbol first, so nothing is captured; a
// quantifier whose variable is bound again inside it binds nothing and goes.
#include <map>
#include <vector>

#include "kernel/pool.hpp"
#include "real/cad_error.hpp"
#include "real/formula.hpp"

namespace quorvane::real {

struct Quantifier {
  bool forall = false;
  ExprId var{};
};

struct Prenex {
  std::vector<Quantifier> prefix;
  Formula matrix;
  std::map<ExprId, ExprId> renamed;  // fresh symbol → the symbol it replaces
};

CadResult<Prenex> prenex_form(const Formula& f, ExprPool& pool);

}  // namespace quorvane::real
