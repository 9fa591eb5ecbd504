#pragma once
// The rule of the older code's operations: errors of the library pass
// unchanged, anything else becomes the operation's own error.

#include "csl/v_error.h"

// Runs body; a VError (by value or by pointer) passes on, any other
// exception is replaced by what makeError returns.
template <class Body, class MakeError>
void passLibraryErrors(Body body, MakeError makeError) {
  try {
    body();
  } catch (const VError&) {
    throw;
  } catch (VError*) {
    throw;
  } catch (...) {
    throw makeError();
  }
}
