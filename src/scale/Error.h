#pragma once

#include "core/Error.h"

namespace scale {

// A failure of the scale component, with the message the window shows after its own prefix. A
// type of its own so the window catches the scale's failures and nothing else.
class Error : public core::Error {
  public:
    using core::Error::Error;
};

}  // namespace scale
