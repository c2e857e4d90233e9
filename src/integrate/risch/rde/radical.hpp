#pragma once
// Y' + A·Y = B in a radical extension K(θ)(y), y^n = u, of a tower level: the
// coupled bounded ansatz (A involving y) and the solver that splits the
// equation per power of y when A lies in K(θ). Absent is "not found", never a
// proof; every Y returned has been checked exactly.
#include <optional>

#include "integrate/risch/radical/ext.hpp"
#include "integrate/risch/rde/tower.hpp"

namespace quorvane {

// Dense vectors of exactly n entries; none for n < 2, u = 0, or no candidate.
template <class Level>
std::optional<RadicalElem> solve_coupled_radical_rde(const RatFn& w, size_t n, const TExpr& u, const RadicalElem& a,
                                                     const RadicalElem& b);

template <class Level>
std::optional<RadicalElem> solve_radical_rde(const RadicalExt& ext, const RadicalElem& f, const RadicalElem& g);

extern template std::optional<RadicalElem> solve_coupled_radical_rde<ExpLevel>(const RatFn&, size_t, const TExpr&,
                                                                              const RadicalElem&, const RadicalElem&);
extern template std::optional<RadicalElem> solve_coupled_radical_rde<LogLevel>(const RatFn&, size_t, const TExpr&,
                                                                              const RadicalElem&, const RadicalElem&);
extern template std::optional<RadicalElem> solve_radical_rde<ExpLevel>(const RadicalExt&, const RadicalElem&,
                                                                      const RadicalElem&);
extern template std::optional<RadicalElem> solve_radical_rde<LogLevel>(const RadicalExt&, const RadicalElem&,
                                                                      const RadicalElem&);

}  // namespace quorvane
