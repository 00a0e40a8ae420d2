#pragma once
// Reader errors about sign-in answers and the account file may quote the
// offending value, which can be a token. These keep the position and the
// kind of the value, never its text.

#include "utils/json_error.hpp"

namespace korvel {

// "invalid type: string \"...\", expected ..." becomes "invalid type: a
// string, expected ..."; an unknown variant loses its quoted name.
JsonError redact_json_error(const JsonError& error);

}  // namespace korvel
