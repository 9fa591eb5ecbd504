#include "csl/startup_values.h"

#include <gtest/gtest.h>

namespace {

TEST(StartupValuesTest, JobTypeTable) {
  EXPECT_EQ(std::size(csl::kJobTypes), 17u);
  EXPECT_EQ(csl::kJobTypes[16].code, -1);
  EXPECT_EQ(csl::jobTypeName(0), "BACKUP");
  EXPECT_EQ(csl::jobTypeName(22), "RESTOREAPP");
  // Several rows share type 255: the first one answers.
  EXPECT_EQ(csl::jobTypeName(255), "LIST");
  EXPECT_EQ(csl::jobTypeProgram(3), "wyv.exe");
  EXPECT_EQ(csl::jobTypeProgram(7), "");
  EXPECT_EQ(csl::jobTypeName(7), "");
}

TEST(StartupValuesTest, JoinedTexts) {
  EXPECT_EQ(csl::kExchangeMetadataFile, "$EXCHMAPI$:\\metadata.txt");
  EXPECT_EQ(csl::kBadValueWarningSwitch,
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Tessaline\\Agent\\registryBadValueWarning");
  EXPECT_EQ(csl::kClusterPluginKey,
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Tessaline\\ClusterPlugin\\");
}

}  // namespace
