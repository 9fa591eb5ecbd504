#include "coordinator/workers/vault_retention_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/persistent_configuration.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/win/critical_section.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator {
namespace {

RetentionPolicy Policy(const std::string& id, std::int32_t vaultNumber = -1,
                       const std::string& name = "n", std::int32_t days = 1) {
  RetentionPolicy p;
  p.policyId = id;
  p.vaultPolicyId = vaultNumber;
  p.name = name;
  p.archiveDays = days;
  p.onlineCopies = days + 1;
  p.onlineDays = days + 2;
  return p;
}

// "<PolicyID>/<vault number>/<name>/<archive days>" per policy, then the last id.
std::string Describe(const RetentionPolicyList& list) {
  std::string text;
  for (const RetentionPolicy& p : list.policies)
    text += p.policyId + "/" + std::to_string(p.vaultPolicyId) + "/" + p.name + "/" +
            std::to_string(p.archiveDays) + " ";
  return text + "last " + std::to_string(list.lastRetentionId);
}

// The builder over a real configuration file in a temporary folder.
class RetentionBuilderTest : public ::testing::Test {
 protected:
  RetentionBuilderTest() {
    configuration_ = std::make_shared<patterns::PersistentConfiguration>(
        lifetime_, storage_, serializer_, lock_, strategy_, "ProtectedSettings.cfg");
    lifetime_.Own(configuration_);
  }

  void Store(const RetentionPolicyList& list) {
    patterns::InMemoryPropertySet section;
    writeRetentionPolicies(list, section);
    configuration_->WriteSection("RetentionPolicies", section);
  }
  RetentionPolicyList Stored() {
    patterns::InMemoryPropertySet section;
    configuration_->ReadSection("RetentionPolicies", section);
    return readRetentionPolicies(section);
  }
  std::string File() { return platform::testing::Slurp(folder_ / "ProtectedSettings.cfg"); }

  platform::testing::TempFolder folder_;
  patterns::testing::RecordingStrategy strategy_;
  patterns::NullPropertySetSerializationStrategy plain_;
  patterns::JSONPropertySetSerializer serializer_{plain_,
                                                  patterns::JSONPropertySetSerializer::kIndented};
  patterns::win::CriticalSection lock_;
  patterns::testing::TestLifetime lifetime_;
  patterns::win::FileStorage storage_{folder_.path()};
  std::shared_ptr<patterns::PersistentConfiguration> configuration_;
};

TEST_F(RetentionBuilderTest, MergesKnownNewAndDroppedPolicies) {
  struct Row {
    const char* what;
    RetentionPolicyList before;
    std::vector<RetentionPolicy> wanted;
    std::string after;
  };
  const std::vector<Row> rows = {
      {"no section: new policies get 0, 1, 2",
       {},
       {Policy("a"), Policy("b"), Policy("c")},
       "a/0/n/1 b/1/n/1 c/2/n/1 last 2"},
      {"case-only difference keeps the stored id and number, takes the new values",
       {4, {Policy("Gold", 4, "old", 7)}},
       {Policy("GOLD", 9, "new", 30)},
       "Gold/4/new/30 last 4"},
      {"a stored policy not sent is dropped",
       {1, {Policy("a", 0), Policy("b", 1)}},
       {Policy("b")},
       "b/1/n/1 last 1"},
      {"from 9 the search wraps past the numbers still used",
       {9, {Policy("x", 0), Policy("y", 1), Policy("z", 9)}},
       {Policy("x"), Policy("y"), Policy("new")},
       "x/0/n/1 y/1/n/1 new/2/n/1 last 2"},
      {"known policies first, new ones after, in the order sent",
       {3, {Policy("k", 3)}},
       {Policy("n1"), Policy("K", -1, "renamed"), Policy("n2")},
       "k/3/renamed/1 n1/4/n/1 n2/5/n/1 last 5"},
      {"an id sent twice is one policy, the later entry's values",
       {},
       {Policy("seven-days", -1, "first", 7), Policy("SEVEN-DAYS", -1, "second", 8)},
       "seven-days/0/second/8 last 0"},
      {"an id sent twice over a stored one keeps its number",
       {2, {Policy("gold", 2, "old", 1)}},
       {Policy("gold", -1, "a", 3), Policy("new"), Policy("Gold", -1, "b", 4)},
       "gold/2/b/4 new/3/n/1 last 3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Store(row.before);
    VaultRetentionBuilder builder(*configuration_);
    builder.build(row.wanted);
    EXPECT_EQ(Describe(Stored()), row.after);
  }
}

TEST_F(RetentionBuilderTest, RefusedBuildsLeaveTheFileByteForByte) {
  Store({1, {Policy("keep", 0), Policy("also", 1)}});
  const std::string before = File();
  ASSERT_FALSE(before.empty());
  VaultRetentionBuilder builder(*configuration_);

  std::vector<RetentionPolicy> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back(Policy("p" + std::to_string(i)));
  try {
    builder.build(eleven);
    FAIL() << "eleven new policies were accepted";
  } catch (const VI18NError& error) {
    ASSERT_NE(error.GetMessage(), nullptr);
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kTooManyEntries);
    EXPECT_EQ(error.GetMessage()->GetSeverity(), 3);
    ASSERT_EQ(error.GetMessage()->GetParameters().size(), 1u);
    EXPECT_EQ(error.GetMessage()->GetParameters()[0].GetText(), "10");
  }
  EXPECT_EQ(File(), before);

  for (const char* bad : {"", "..", "a/b", "a\\b", "c:x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(builder.build({Policy("fine"), Policy(bad)}), VI18NError);
    EXPECT_EQ(File(), before);
  }
}

TEST_F(RetentionBuilderTest, TenPoliciesFitAndAReplacementReusesAFreedNumber) {
  std::vector<RetentionPolicy> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(Policy("p" + std::to_string(i)));
  VaultRetentionBuilder builder(*configuration_);
  builder.build(ten);
  EXPECT_EQ(Stored().policies.size(), 10u);
  EXPECT_EQ(Stored().lastRetentionId, 9);

  // p4 leaves, q arrives: the only free number is p4's.
  ten.erase(ten.begin() + 4);
  ten.push_back(Policy("q"));
  builder.build(ten);
  const RetentionPolicyList after = Stored();
  ASSERT_EQ(after.policies.size(), 10u);
  EXPECT_EQ(after.policies.back().policyId, "q");
  EXPECT_EQ(after.policies.back().vaultPolicyId, 4);
  EXPECT_EQ(after.lastRetentionId, 4);
}

}  // namespace
}  // namespace agent::coordinator
