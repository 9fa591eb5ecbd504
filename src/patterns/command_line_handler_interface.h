#pragma once

namespace patterns {

// Runs one command given on the program's command line; sets exitCode.
class CommandLineHandlerInterface {
 public:
  virtual bool Run(int argc, char** argv, int& exitCode) = 0;

 protected:
  ~CommandLineHandlerInterface() = default;
};

}  // namespace patterns
