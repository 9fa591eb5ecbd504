#pragma once
// Raising a management status from the vault front end, traced with the
// front end's source name.
#include <cstdint>
#include <string>
#include <vector>

#include "agent/config/status.h"

namespace vorm {

[[noreturn]] void raiseVaultStatus(int32_t status, const char* function, int line,
                                   const std::vector<std::string>& args = {});

}  // namespace vorm

#define VAULT_RAISE(status, ...) \
  ::vorm::raiseVaultStatus(::vorm::Status::status, __func__, __LINE__, ##__VA_ARGS__)
