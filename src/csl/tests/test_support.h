#pragma once
// Kept for the vault tests until they include csl/testing/test_support.h.
#include "csl/testing/test_support.h"
