#pragma once
// One instruction of a compiled query's generic-join program, and its text: one
// line per instruction, as the join diagnostics and `velmora_run --plans` show it.
#include <cstddef>
#include <iosfwd>
#include <utility>
#include <vector>

#include "velmora/core/core.hpp"
#include "velmora/gj/row_trie.hpp"

namespace velmora {

struct QueryInstruction {
  enum class Kind : uint8_t { Intersect, ConstrainConstant, Call };
  Kind kind = Kind::Intersect;
  // Intersect: the variable's tuple slot and name, and each (trie position, access)
  // whose column the variable fills.
  size_t slot = 0;
  Symbol name;
  std::vector<std::pair<size_t, RowAccess>> accesses;
  // ConstrainConstant: the trie position, the access of the constant's column and the
  // constant.
  size_t atom = 0;
  RowAccess access;
  Value value;
  // Call: the primitive atom, and whether its output is compared with a bound value
  // (true) rather than bound by it (false).
  const Atom* call = nullptr;
  bool check = false;

  // Writes the instruction's line to the sink as one write; the returned sink tells
  // whether it succeeded.
  std::ostream& fmt(std::ostream& sink) const;
};

std::ostream& operator<<(std::ostream& sink, const QueryInstruction& in);

}  // namespace velmora
