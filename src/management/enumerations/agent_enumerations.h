#pragma once

// The agent's identity, state, console connection and features. Converters between
// names and codes; see enumeration_table.h for the rules they share.

#include <cstdint>
#include <string>

namespace vorm {

// The kind of an agent activity event.
struct ActivityEventType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// How far the agent may be changed by its user. Any other text reads as 1,
// NORMAL, the least restricted mode, so the code cannot tell the two apart: a
// caller that restricts the user checks the text itself and refuses others.
struct ManagementMode {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Names of the properties of a management configuration.
struct ManagementPropertyName {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Carried by agentdata__AgentOnlineStatus member status.
struct OnlineStatus {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The kind of agent.
struct AgentType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Which of the agent's folders a path request asks for.
struct AgentPathType {
  static std::int32_t from_str(std::string text);
};

// How the agent connects to a console server. Code 3 (any other text) has no
// name: a caller must refuse it rather than pick a transport.
struct ConnectionMode {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Transport and authentication of the agent's direct-console listener. Any
// other text reads as 0, SSL_LOCAL, a mode without authentication: a caller
// that opens a listener checks the text itself and refuses others.
struct ListenerMode {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The optional capabilities of the agent.
struct AgentFeature {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

}  // namespace vorm
