#pragma once
// Which names may stand in emitted C text: identifiers that are neither C
// keywords nor names <math.h> or the emitter itself uses, so pasting them can
// neither inject code nor shadow a function the text calls.
#include <string_view>

namespace quorvane {

bool is_usable_c_name(std::string_view name);

}  // namespace quorvane
