#include "patterns/win/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "csl/message_ids.h"
#include "csl/system_error_text.h"
#include "patterns/plib_error.h"

namespace patterns::win {

Process::Process() : pid_(::getpid()) {}

std::optional<std::uint32_t> Process::GetExitCode() { return std::nullopt; }

std::uint32_t Process::GetProcessId() { return static_cast<std::uint32_t>(pid_); }

std::string Process::GetImageName() {
  // The link holds the path as the kernel knows it; grow until it fits.
  std::vector<char> buffer(256);
  for (;;) {
    const auto length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      ThrowPlibError(msg::kProgramPathUnknown, {csl::systemErrorText(errno)});
    }
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

bool Process::Terminate(std::uint32_t exitCode) { std::_Exit(static_cast<int>(exitCode)); }

}  // namespace patterns::win
