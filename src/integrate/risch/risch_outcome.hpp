#pragma once
// What a Risch case answers: an antiderivative with the name of its step, or
// an IntegrationError (NonElementary is a proof, NotImplemented a decline).
#include <string_view>
#include <variant>

#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct RischAnswer {
  ExprId value;
  std::string_view step;  // "risch_exp" or "risch_log"
};
using RischOutcome = std::variant<RischAnswer, IntegrationError>;

}  // namespace quorvane
