// Odd and hostile name texts: every operation must answer without reading
// or writing outside its texts (checked by the sanitizers).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "csl/file_name_match.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"

namespace {

std::vector<std::string> oddNames() {
  std::mt19937 random(20261214);
  const std::string alphabet = "\\\\//::\"\"..  ab$?*\x81";
  std::vector<std::string> names = {
      "", "\\\\", "\\\\?\\GLOBALROOT\\Device\\", "::", "\"::", "a\"b c\"::", ":\\", "$x$:/a::b"};
  for (int i = 0; i < 250; ++i) {
    std::string name;
    const int length = static_cast<int>(random() % 24);
    for (int k = 0; k < length; ++k) name += alphabet[random() % alphabet.size()];
    names.push_back(name);
  }
  for (int i = 0; i < 60; ++i) {
    std::string compact;
    const int length = 2 + static_cast<int>(random() % 16);
    for (int k = 0; k < length; ++k) compact += static_cast<char>(1 + random() % 255);
    names.push_back(compact);
  }
  return names;
}

TEST(FileNameRobustness, EveryOperationAnswers) {
  const int nameSpaces[] = {0, 2, 8, 9, 119};
  const std::vector<std::string> names = oddNames();
  for (size_t i = 0; i < names.size(); ++i) {
    for (int ns : nameSpaces) {
      VFileName name(names[i], ns);
      for (int part = 0; part <= 16; ++part) {
        int status = 0;
        name.GetPart(part, &status, true);
        name.GetPart(part, nullptr, false, true);
      }
      for (int target : nameSpaces) {
        VFileName copy(name);
        copy.ConvertToType(target);
      }
      for (int part : {1, 6, 7, 9, 13, 14, 15}) {
        VFileName copy(name);
        copy.SetPart(part, "x.y");
        copy.SetPart(part, nullptr);
      }
      try {
        name.GetRootPrefix();
        name.GetContainingPath(true);
        name.CountComponents();
        name.GetComponents(2, true, false, false);
        name.GetComponents(1, false, true, false);
        name.GetComponentsText();
      } catch (VError* error) {
        delete error;
      }
      name.GetDisplayText(8);
      VFileName other(names[(i * 7 + 3) % names.size()], ns);
      name.Compare(other, 0);
      name.CompareOrder(other, csl::kCompareSlashSequences);
      name.ComparePart(14, other);
      name.GetDirectoryRelation(other);
      name.IsWithinDirectoryOf(other);
      VFileName cut(name);
      cut.CutToChildOf(other);
      csl::matchNameTexts(other.GetName().c_str(), ns, names[i], ns, 0);
      csl::matchWildcard(names[i].c_str(), other.GetName().c_str(), true);
    }
  }
}

}  // namespace
