#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "patterns/process_interface.h"

namespace patterns::win {

// The calling process itself (the only process the service needs).
class Process : public ProcessInterface {
 public:
  Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Always empty: the process asking is running.
  std::optional<std::uint32_t> GetExitCode() override;
  std::uint32_t GetProcessId() override;
  // Resolved from /proc/self/exe; throws VI18NError 117/10213 on failure.
  std::string GetImageName() override;
  // Ends the process at once, without running exit handlers (the exit
  // status keeps the code's low 8 bits).
  bool Terminate(std::uint32_t exitCode) override;

  virtual ~Process() = default;

 private:
  pid_t pid_;
};

}  // namespace patterns::win
