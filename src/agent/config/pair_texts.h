#pragma once
// Pair lists as the configuration documents keep them: the XML text of one
// "PairList" element inside a custom object (object id PairList). Each call
// makes its own notification context, so any thread may call.
#include <string>
#include <utility>
#include <vector>

namespace vorm {

using PairTexts = std::vector<std::pair<std::string, std::string>>;

// The XML text of a pair list holding the pairs in order; localizeFields
// marks every pair's field for localisation.
std::string PairListXmlText(const PairTexts& pairs, bool foolDotNet = false,
                            bool localizeFields = false);
// The pairs of such a text; false (pairs empty) when it holds no pair list.
bool PairListFromXmlText(const std::string& xml, PairTexts& pairs);

}  // namespace vorm
