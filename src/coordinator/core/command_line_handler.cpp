#include "coordinator/core/command_line_handler.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"
#include "platform/ascii_case.h"

namespace agent::coordinator {

namespace {

// The value after each expected option word (a later one replaces an
// earlier one); an option that is the last argument has no value.
std::map<std::string, std::string> scanValues(int argc, char** argv,
                                              const std::vector<const char*>& options) {
  std::map<std::string, std::string> values;
  for (int i = 2; i < argc; ++i) {
    for (const char* option : options) {
      if (platform::EqualsIgnoringCase(argv[i], option) && i + 1 < argc) {
        values[option] = argv[++i];
        break;
      }
    }
  }
  return values;
}

std::optional<std::string> valueOf(const std::map<std::string, std::string>& values,
                                   const char* option) {
  const auto found = values.find(option);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

void printUsage() { std::fputs(CommandLineHandler::kUsage, stdout); }

void printError(const VI18NError& error) {
  std::fputs(error.HasMessage() ? error.GetMessage()->ToString().c_str() : "", stdout);
}

// A free text as it stands, any other message through the catalogue.
std::string plainText(const VI18NError& error) {
  const I18NMessage::Message* message = error.GetMessage();
  if (message == nullptr) return std::string();
  if (message->GetNumber() == msg::kFreeText && message->GetParameters().size() == 1)
    return message->GetParameters()[0].GetText();
  return error.GetTranslatedText();
}

// Opens the file for update, creating it when missing, and closes it; its
// contents stay. Errors leave the handler.
void touchSuccessFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) {
    throw VI18NError(facility::kOstv, msg::kFreeText, 3,
                     "The file " + path + " could not be created.");
  }
  std::fclose(file);
}

}  // namespace

std::optional<std::int32_t> ParseInt32(const std::string& text) {
  std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (i >= text.size()) return std::nullopt;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

CommandLineHandler::CommandLineHandler(LegacyAgentInterface& legacyAgent,
                                       patterns::XLogWriterInterface& writer,
                                       patterns::SocketsInterface& sockets,
                                       patterns::ConfigurationInterface& configuration,
                                       ConfigurationCheck checkConfiguration)
    : legacyAgent_(legacyAgent),
      writer_(writer),
      sockets_(sockets),
      configuration_(configuration),
      checkConfiguration_(std::move(checkConfiguration)) {}

bool CommandLineHandler::Run(int argc, char** argv, int& exitCode) {
  exitCode = -2;
  if (argc <= 2) return false;
  if (platform::EqualsIgnoringCase(argv[1], "/cmdline")) {
    const char* option = argv[2];
    if (platform::EqualsIgnoringCase(option, "/check_config")) return CheckConfig(exitCode);
    if (platform::EqualsIgnoringCase(option, "/check_port")) return CheckPort(argc, argv, exitCode);
    if (platform::EqualsIgnoringCase(option, "/set_zad")) return SetZad(exitCode);
    if (platform::EqualsIgnoringCase(option, "/set_port")) return SetPort(argc, argv, exitCode);
    if (platform::EqualsIgnoringCase(option, "/ampregister")) return Register(argc, argv, exitCode);
  }
  printUsage();
  return false;
}

void CommandLineHandler::LogFatal(const std::string& text) {
  writer_.Write(I18NMessage::Message(msg::kFreeText, "NONE", csl::kSeverityFatal, text));
}

std::optional<std::int32_t> CommandLineHandler::PortValue(const std::optional<std::string>& value,
                                                          int& exitCode) {
  if (!value) {
    printUsage();
    exitCode = -3;
    return std::nullopt;
  }
  // A port outside 1..65535 could never be bound or stored usefully.
  const std::optional<std::int32_t> port = ParseInt32(*value);
  if (!port || *port < 1 || *port > 65535) {
    LogFatal("Unexpected value: " + *value + ". Cannot convert to a number.");
    printUsage();
    exitCode = -3;
    return std::nullopt;
  }
  return port;
}

bool CommandLineHandler::CheckConfig(int& exitCode) {
  try {
    if (checkConfiguration_) checkConfiguration_(configuration_);
  } catch (const VI18NError& error) {
    // Plain text, as a person reads it: the file, what is wrong and where.
    std::fputs(plainText(error).c_str(), stdout);
    std::fputs("\nConfiguration file is not valid\n", stdout);
    exitCode = -5;
    return false;
  }
  exitCode = 0;
  std::fputs("\nConfiguration file is valid\n", stdout);
  return true;
}

bool CommandLineHandler::CheckPort(int argc, char** argv, int& exitCode) {
  const auto values = scanValues(argc, argv, {"/check_port", "/success"});
  const std::optional<std::int32_t> port = PortValue(valueOf(values, "/check_port"), exitCode);
  if (!port) return false;
  int socket = -1;
  try {
    socket = sockets_.Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket < 0)
      throw VI18NError(facility::kOstv, msg::kSocketCreateFailed, csl::kSeverityFatal);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(*port));
    if (sockets_.Bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw VI18NError(facility::kTvo, msg::kBrokerPortUnavailable, csl::kSeverityFatal,
                       I18NMessage::Parameter(*port));
    }
  } catch (const VI18NError& error) {
    if (socket >= 0) sockets_.CloseSocket(socket);
    printError(error);
    exitCode = -5;
    return false;
  }
  exitCode = 0;
  sockets_.CloseSocket(socket);
  if (const auto success = valueOf(values, "/success")) touchSuccessFile(*success);
  return true;
}

bool CommandLineHandler::SetZad(int& exitCode) {
  if (legacyAgent_.getAgent().createAgentConfig()) {
    exitCode = 0;
    return true;
  }
  LogFatal("Failed to generate the ZAD configuration");
  exitCode = -5;
  return false;
}

bool CommandLineHandler::SetPort(int argc, char** argv, int& exitCode) {
  const auto values = scanValues(argc, argv, {"/set_port"});
  const std::optional<std::int32_t> port = PortValue(valueOf(values, "/set_port"), exitCode);
  if (!port) return false;
  patterns::InMemoryPropertySet network;
  configuration_.ReadSection("Network", network);
  patterns::WriteInteger(network, "Port", *port);
  configuration_.WriteSection("Network", network);
  exitCode = 0;
  return true;
}

bool CommandLineHandler::Register(int argc, char** argv, int& exitCode) {
  const auto values =
      scanValues(argc, argv, {"/amplogin", "/amppassword", "/ampserver", "/ampport", "/success"});
  AgentRegistrationRequest request;
  if (const auto v = valueOf(values, "/amplogin")) request.userName = *v;
  if (const auto v = valueOf(values, "/amppassword")) request.password = patterns::SecureString(*v);
  if (const auto v = valueOf(values, "/ampserver")) request.server = *v;
  request.port = kDefaultManagementPort;
  if (const auto v = valueOf(values, "/ampport")) {
    const int port = std::atoi(v->c_str());
    if (port != -1) request.port = port;
  }
  request.userNameSet = request.passwordSet = request.serverSet = request.portSet = true;
  Agent& agent = legacyAgent_.getAgent();
  agent.setRegistrationRequest(request);
  if (agent.createAgentConfig()) {
    if (const auto success = valueOf(values, "/success")) touchSuccessFile(*success);
    exitCode = 0;
    writer_.Write(I18NMessage::Message(msg::kAgentRegistered, "OSTV", csl::kSeverityInformation));
  } else {
    exitCode = -5;
    writer_.Write(I18NMessage::Message(msg::kAgentRegisterFailed, "OSTV", csl::kSeverityFatal));
  }
  return false;
}

}  // namespace agent::coordinator
