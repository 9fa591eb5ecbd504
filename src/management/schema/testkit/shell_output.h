#pragma once

// Test kit: runs a shell command (curl, xmllint, openssl, python3) and returns
// its standard output with a final line break removed.

#include <string>

namespace vorm::testkit {

std::string ShellOutput(const std::string& command);

}  // namespace vorm::testkit
