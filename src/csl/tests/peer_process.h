#pragma once
// Kept for the vault tests until they include csl/testing/peer_process.h.
#include "csl/testing/peer_process.h"
