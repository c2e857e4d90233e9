/*
 * Renders one instruction of a query plan as a line of text. The stream operator calls the fmt
 * member, which has line_of build the whole line in memory, laid out by kind, before anything
 * reaches the sink.
 */
#include "velmora/gj/query_instruction.hpp"

#include <fmt/format.h>

#include <ostream>
#include <string>

namespace velmora {

namespace {

// A table's name, a full stop and the column number: f.1.
std::string access_text(const RowAccess& a) { return fmt::format("{}.{}", a.function->name().text(), a.column); }

// A Call needs a non-null call, and each access printed needs its function set, since both are
// dereferenced.
std::string line_of(const QueryInstruction& in) {
  switch (in.kind) {
    case QueryInstruction::Kind::ConstrainConstant:
      return fmt::format(" ConstrainConstant {} {} = {}\n", in.atom, access_text(in.access), value_debug(in.value));
    case QueryInstruction::Kind::Intersect: {
      std::string out = fmt::format(" Intersect @ {} sg={} {}", in.slot, in.accesses.size(), in.name.text());
      // Slot 2, variable x and one access give " Intersect @ 2 sg=1 x  0: f.1".
      for (auto& [trie, access] : in.accesses) out += fmt::format("  {}: {}", trie, access_text(access));
      return out + "\n";
    }
    case QueryInstruction::Kind::Call: {
      const auto& prim = in.call->head.call->prim;
      std::string sorts;
      // The space after each sort also separates the last one from the arrow; without inputs the
      // text is "(-> ".
      for (auto& s : prim.input) sorts += s->name().str() + " ";
      std::string operands;
      for (size_t i = 0; i < in.call->args.size(); ++i) {
        if (i) operands += ", ";
        operands += in.call->args[i].text();
      }
      return fmt::format(" Call {}({}-> {}) [{}] {}\n", prim_debug(prim.primitive), sorts, prim.output->name().text(),
                         operands, in.check ? "true" : "false");
    }
  }
  return "";
}

}  // namespace

std::ostream& QueryInstruction::fmt(std::ostream& sink) const {
  const std::string line = line_of(*this);
  // An unformatted write ignores any width or fill set on the sink.
  return sink.write(line.data(), std::streamsize(line.size()));
}

std::ostream& operator<<(std::ostream& sink, const QueryInstruction& in) { return in.fmt(sink); }

}  // namespace velmora
