#include "velmora/util/common.hpp"

#include <deque>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

namespace velmora {

void fatal(std::string message) { throw FatalError(std::move(message)); }

namespace {
// Texts live in a deque so that views handed out stay valid for the life of the process.
struct Interner {
  std::mutex mu;
  std::deque<std::string> texts{std::string()};  // id 0 is never handed out
  std::unordered_map<std::string_view, uint32_t> ids;
};
Interner& interner() {
  static Interner* in = new Interner();
  return *in;
}
}  // namespace

Symbol::Symbol(std::string_view text) {
  Interner& in = interner();
  std::lock_guard lock(in.mu);
  auto it = in.ids.find(text);
  if (it != in.ids.end()) {
    id_ = it->second;
    return;
  }
  in.texts.emplace_back(text);
  id_ = uint32_t(in.texts.size() - 1);
  in.ids.emplace(in.texts.back(), id_);
}

std::string_view Symbol::text() const {
  Interner& in = interner();
  std::lock_guard lock(in.mu);
  if (id_ == 0 || id_ >= in.texts.size()) fatal("invalid interned name id");
  return in.texts[id_];
}

Symbol empty_symbol() {
  static const Symbol s{std::string_view()};
  return s;
}

std::string value_debug(Value v) { return fmt::format("Value {{ bits: {} }}", v.bits); }

}  // namespace velmora
