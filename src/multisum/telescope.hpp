#pragma once
// Multi-index creative telescoping: for a proper hypergeometric F(n, x_1 …
// x_m), polynomials a_0 … a_J(n) and certificates c_t in Q(n, x) with
// Σ a_i(n)·F(n+i, x) = Σ_t Δ_t(c_t·F), found by a bounded ascending search
// and verified exactly before they are returned; and the boundary verdict
// that turns the identity into a recurrence for a sum over a box.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "multisum/md_term.hpp"

namespace quorvane::multisum {

struct TelescopingOpts {
  uint64_t max_order = 2;
  uint64_t max_a_degree = 2;
  uint64_t max_cert_degree = 2;
};

struct MdCertificate {
  std::vector<ExprId> coeffs;  // a_0(n) … a_J(n)
  std::vector<ExprId> certs;   // c_1 … c_m
  uint64_t order = 0;
};

std::expected<MdCertificate, TelescopingError> telescope_md(ExprId term, ExprId n, const std::vector<ExprId>& indices,
                                                           ExprPool& pool, const TelescopingOpts& opts);

struct BoundaryVerdict {
  struct Vanishes {};
  struct Nonzero { int64_t b; };
  struct Unknown { std::string reason; };
  std::variant<Vanishes, Nonzero, Unknown> value;
};

BoundaryVerdict boundary_status(const MdCertificate& cert, ExprId term, ExprId n, const std::vector<ExprId>& indices,
                                const std::vector<std::pair<ExprId, ExprId>>& limits, ExprPool& pool);

std::string telescoping2d_boundary_reason(const BoundaryVerdict& v, const std::string& j_text, const std::string& k_text);
std::string telescoping_boundary_reason(const BoundaryVerdict& v, const std::vector<std::string>& texts);

}  // namespace quorvane::multisum
