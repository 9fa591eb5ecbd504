#include "vault/vault_info.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VaultFeatureFlags, OnlyTheExactValueOneUnderTheExactNameCounts) {
  using Query = bool (*)(const VaultInfo&);
  struct Feature {
    const char* name;
    Query query;
  } const features[] = {
      {"AlternatrIvavuList", isAlternatrIvavuListSupported},
      {"DeltaRecreationCapability", isDeltaRecreationSupported},
      {"LVRTaskLevelBackupRedirection", isLVRTaskLevelRedirectionSupported},
      {"SupportTaskIpBinding", isTaskIpBindingSupported},
      {"SupportFallbackIpList", isFallbackIpListSupported},
  };
  struct Value {
    const char* text;
    bool expected;
  } const values[] = {{"1", true},   {"0", false}, {"true", false},
                      {"11", false}, {"", false},  {"1 ", false}};
  for (const Feature& feature : features) {
    SCOPED_TRACE(feature.name);
    VaultInfo empty;
    EXPECT_FALSE(feature.query(empty));
    for (const Value& value : values) {
      SCOPED_TRACE(value.text);
      VaultInfo info;
      info.features[feature.name] = value.text;
      EXPECT_EQ(feature.query(info), value.expected);
    }
    std::string lower = feature.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    VaultInfo otherCase;
    otherCase.features[lower] = "1";
    EXPECT_FALSE(feature.query(otherCase));
  }
  // One feature set says nothing of the others.
  VaultInfo one;
  one.features["SupportFallbackIpList"] = "1";
  EXPECT_TRUE(isFallbackIpListSupported(one));
  EXPECT_FALSE(isTaskIpBindingSupported(one));
}

}  // namespace
