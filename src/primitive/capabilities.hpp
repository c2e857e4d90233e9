#pragma once
// Capability probing: which operations of the primitive interface a primitive
// answers, found by calling them on sample arguments, and the coverage report
// that lists every registered primitive with its bits.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "primitive/primitive.hpp"

namespace quorvane {

// Bits 0 (simplify), 1 (diff_forward), 2 (diff_reverse), 3 (numeric_f64) and
// 6 (lean_theorem), decided once per entry when a registry is built. The
// simplify probe tries symbol arguments and the integers 0, 1 and 2.
uint32_t probe_capabilities(const Primitive& primitive);

// The stored bits with the query-time ones added: bit 4 (numeric_ball), probed
// once per name in the process and memoised; bit 7 (taylor_model) through
// taylor_supported.
uint32_t capability_bits(std::string_view name, uint32_t stored, const Primitive& primitive);

// Whether a validated Taylor-model rule bounds a call of `name` with k
// arguments: the Taylor-model evaluator's own rule table decides.
bool taylor_supported(std::string_view name, int k);

struct CoverageRow {
  std::string name;
  uint32_t bits;
};

// The Markdown table: header, separator and one row per entry, ✓ or ✗ per bit.
std::string coverage_report_markdown(const std::vector<CoverageRow>& rows);

}  // namespace quorvane
