#pragma once
// Shared basics of the rule engine: interned names, the value word, the engine's
// multiplicative hash, insertion-ordered containers and the fatal-stop exception.
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

namespace velmora {

// A violated invariant or an unrecoverable stop of the current program run. It never
// leaves the engine: the program-execution boundary turns it into an error value.
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void fatal(std::string message);

constexpr uint64_t kHashMul = 0x517cc1b727220a95ULL;
inline uint64_t hash_word(uint64_t state, uint64_t word) {
  return (std::rotl(state, 5) ^ word) * kHashMul;
}

// Interned name: a non-zero 32-bit handle into the process-wide interner.
class Symbol {
 public:
  Symbol() = default;
  explicit Symbol(std::string_view text);
  static Symbol from_id(uint32_t id) { Symbol s; s.id_ = id; return s; }
  uint32_t id() const { return id_; }
  bool valid() const { return id_ != 0; }
  std::string_view text() const;
  std::string str() const { return std::string(text()); }
  bool empty_text() const { return text().empty(); }
  friend bool operator==(Symbol a, Symbol b) { return a.id_ == b.id_; }

 private:
  uint32_t id_ = 0;
};
// The empty name: the default ruleset, "no rule name".
Symbol empty_symbol();

struct SymbolHash {
  size_t operator()(Symbol s) const { return uint64_t(s.id()) * kHashMul; }
};

struct Value {
  uint64_t bits = 0;
  friend bool operator==(Value a, Value b) { return a.bits == b.bits; }
  friend auto operator<=>(Value a, Value b) { return a.bits <=> b.bits; }
};
struct ValueHash {
  size_t operator()(Value v) const { return v.bits * kHashMul; }
};
std::string value_debug(Value v);  // "Value { bits: 7 }"

template <class K, class V, class H = std::hash<K>>
using OrderedMap = tsl::ordered_map<K, V, H>;
template <class K, class H = std::hash<K>>
using OrderedSet = tsl::ordered_set<K, H>;
template <class V>
using SymbolMap = OrderedMap<Symbol, V, SymbolHash>;
using SymbolSet = OrderedSet<Symbol, SymbolHash>;

}  // namespace velmora
