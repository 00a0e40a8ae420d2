#pragma once
// The built-in library record of the authlib-injector agent (release 1.2.8).

#include "instance/library.hpp"

namespace korvel {

// A fresh copy of the built-in record; the caller may change it freely.
Library default_authlib_injector();

}  // namespace korvel
