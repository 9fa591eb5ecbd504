#pragma once

// The service host: the program entry of both modes, the service's main
// function and control handler, status reports, host events, and the real
// main that runs the coordinator inside the injection container.

#include <cstdint>
#include <string>

namespace patterns {
class XLogWriterInterface;
}  // namespace patterns

inline constexpr const char* kServiceName = "Ostravel";

// Program entry: console mode with "-cmdline" or "/cmdline" (any case) as
// first argument, exit code 1 for any other switch, the service otherwise.
int RunOstravel(int argc, char** argv);

void ServiceMain(int argc, char** argv);
void ServiceControlHandler(std::uint32_t control);
// True when the report was sent or nothing had to be sent. Serialised.
bool ReportServiceStatus(std::uint32_t state, std::uint32_t waitHint);
// One event-log entry; the type comes from the text's first letter.
void ReportHostEvent(const std::string& text);
bool ConsoleControlHandler(std::uint32_t event);
// The real main of both modes; returns the host's exit code.
int HostMain(int argc, char** argv);
// Says that the service is ready, once the coordinator has started its
// components and the broker listens on brokerPort: one line in the main log
// and a status for the service manager. Nothing once a stop was asked for.
// Never throws.
void ReportServiceReady(patterns::XLogWriterInterface& writer, int brokerPort);
// Asks a running coordinator to stop; a stop that comes before the run is
// kept. Safe from any thread, at any time; never throws.
void StopService();
// The executable's folder for "ClientDataDir" and "ClientProgramsDir"
// (case ignored) while the container exists, the default otherwise.
bool ResolveClientDirectory(const std::string& name, std::string& value,
                            const std::string& defaultValue = std::string());
