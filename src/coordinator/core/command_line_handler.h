#pragma once

#include <functional>
#include <optional>
#include <string>

#include "coordinator/core/legacy_agent_interface.h"
#include "patterns/command_line_handler_interface.h"
#include "patterns/configuration_interface.h"
#include "patterns/sockets_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

// The set-up tasks of "Ostravel /cmdline <option> ...": checking the
// configuration or a port, storing the worker port, creating the older
// agent's configuration and registering with the management service.
// Runs once on the main thread before any component starts.
class CommandLineHandler : public patterns::CommandLineHandlerInterface {
 public:
  static constexpr const char* kUsage =
      "Ostravel /cmdline [options]\n\n"
      "Options:\n"
      "    /set_zad                       Creates the ZAD configuration file\n"
      "    /set_port <port-number>        Specifies the worker communication port\n"
      "    /check_port <port-number>      Checks if the given port is available\n"
      "    /check_config                  Checks if the config file is valid\n"
      "    /ampregister /amplogin <user-name> /amppassword <password> /ampserver <Management "
      "service "
      "IP/URL> /ampport <port-number> Register this agent with Management service\n";
  static constexpr std::int32_t kDefaultManagementPort = 8086;

  // Reads every section "/check_config" validates, discarding the values;
  // throws the reader's error for a section that does not hold.
  using ConfigurationCheck = std::function<void(patterns::ConfigurationInterface&)>;

  CommandLineHandler(LegacyAgentInterface& legacyAgent, patterns::XLogWriterInterface& writer,
                     patterns::SocketsInterface& sockets,
                     patterns::ConfigurationInterface& configuration,
                     ConfigurationCheck checkConfiguration);

  // exitCode: 0 done, -2 no operation ran, -3 a value is missing or not a
  // port number, -5 the operation failed.
  bool Run(int argc, char** argv, int& exitCode) override;

 private:
  bool CheckConfig(int& exitCode);
  bool CheckPort(int argc, char** argv, int& exitCode);
  bool SetZad(int& exitCode);
  bool SetPort(int argc, char** argv, int& exitCode);
  bool Register(int argc, char** argv, int& exitCode);
  // The port value of an option, or nothing after logging and printing why.
  std::optional<std::int32_t> PortValue(const std::optional<std::string>& value, int& exitCode);
  void LogFatal(const std::string& text);

  LegacyAgentInterface& legacyAgent_;
  patterns::XLogWriterInterface& writer_;
  patterns::SocketsInterface& sockets_;
  patterns::ConfigurationInterface& configuration_;
  ConfigurationCheck checkConfiguration_;
};

// Decimal digits with an optional sign and nothing else, within 32 bits.
std::optional<std::int32_t> ParseInt32(const std::string& text);

}  // namespace agent::coordinator
