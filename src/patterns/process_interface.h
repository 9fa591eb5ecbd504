#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace patterns {

// A process of the system. Thread-safe.
class ProcessInterface {
 public:
  // Empty while the process runs.
  virtual std::optional<std::uint32_t> GetExitCode() = 0;
  virtual std::uint32_t GetProcessId() = 0;
  // Full path of the process's executable, UTF-8.
  virtual std::string GetImageName() = 0;
  // Ends the process with the exit code; false when it had already ended.
  virtual bool Terminate(std::uint32_t exitCode) = 0;

 protected:
  ~ProcessInterface() = default;
};

}  // namespace patterns
