#pragma once
// Dataset references and the pair comparison of restore options (the other
// record members are declared with the schema classes).
#include <string>
#include <vector>

class agentdata__Pair;

namespace vorm {

// "*", "<#*>", "*.*" or "<#*.*>": the forms that designate every dataset.
bool isAnyDatasetReference(const std::string& reference);

// Same length, and each pair of the first finds the first pair of the second
// with its field, whose value is its own; both compared ignoring case.
bool pairsMatch(const std::vector<agentdata__Pair>& first,
                const std::vector<agentdata__Pair>& second);

}  // namespace vorm
