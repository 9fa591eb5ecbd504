#pragma once
// What the job saver shares with the writers of a job run's parameter
// files. The saving members of agentdata__JobConfig are declared with the
// schema class.
#include <string>

namespace vorm {

class AgentInfo;

// The "Backup.Destination" text of a destination: "Server<slot>:" for the
// vault slot holding the destination as computer id; else the name of a
// backup device of kind 4 or 5 equal to it ignoring case. Any other
// destination is refused with -806 (VAULT_NOT_FOUND) naming it.
std::string storedDestinationText(const std::string& destination, const AgentInfo& agentInfo);

}  // namespace vorm
