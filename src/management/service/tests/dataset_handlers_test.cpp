// The six dataset operations through the real service object, over a real
// "pelmar.cfg" and real job files in the test's configuration folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/testing/global_file.h"
#include "agent/config/testing/job_file.h"
#include "management/service/tests/agent_with_info.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace vorm {
namespace {

using service_testing::AgentService;
using service_testing::InfoAgent;

constexpr char kDatasetTaskId[] = "6f1c2a1e-0000-4000-8000-00000000abcd";

class DatasetHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    config_testing::WriteGlobalFile(agent_.Info().getGlobalConfigPath(), "");
    // A configuration without datasets.
    agentdata__PelmarConfiguration config(&service_, &agent_.Info());
    config.agentId = "agent-1";
    std::string signature;
    config.save(signature, true, "");
  }

  agentdata__Dataset Dataset(const std::string& id, const std::string& name) {
    agentdata__Dataset dataset;
    dataset.soap_default(&service_);
    dataset.info.id = id;
    dataset.info.name = name;
    dataset.info.userDefined = true;
    agentdata__DatasetFolder folder;
    folder.soap_default(&service_);
    folder.location = "C:\\" + name;
    dataset.include.folders.push_back(folder);
    return dataset;
  }
  vorm__saveDatasetResponse Save(const agentdata__Dataset& dataset, const std::string& signature) {
    vorm__saveDatasetResponse response;
    response.soap_default(&service_);
    service_.saveDataset(dataset, signature, response);
    return response;
  }
  vorm__deleteDatasetResponse Delete(const std::string& id, bool force) {
    vorm__deleteDatasetResponse response;
    response.soap_default(&service_);
    service_.deleteDataset(id, force, response);
    return response;
  }
  std::string File() const { return agent_.ConfigFolder() + "pelmar.cfg"; }
  std::string Stored() const {
    std::ifstream in(File(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  platform::testing::TempFolder folder_;
  InfoAgent agent_{folder_.path()};
  AgentService service_{agent_};
};

const std::regex kSha1("[0-9a-f]{40}");

TEST_F(DatasetHandlers, NoDatasetsDefined) {
  vorm__loadDatasetSummaryListResponse summaries;
  summaries.soap_default(&service_);
  service_.loadDatasetSummaryList(summaries);
  EXPECT_EQ(summaries.result.status, -231);
  EXPECT_TRUE(summaries.datasets.empty());

  vorm__loadDatasetResponse one;
  one.soap_default(&service_);
  one.signature = "left over";
  service_.loadDataset("any", one);
  EXPECT_EQ(one.result.status, -231);
  EXPECT_EQ(one.signature, "");

  vorm__loadDatasetListResponse all;
  all.soap_default(&service_);
  service_.loadDatasetList(all);
  EXPECT_EQ(all.result.status, -231);
  EXPECT_EQ(all.signature, "");

  EXPECT_EQ(Delete("any", false).result.status, -231);
  EXPECT_EQ(Delete("", true).result.status, 0);
}

// An agent without "pelmar.cfg" answers every poll with the catch-all
// status; the error the load raised is released each time (the leak check
// of the test run sees any that is not).
TEST_F(DatasetHandlers, WithoutAConfigurationFileEveryListFails) {
  std::filesystem::remove(File());
  for (int poll = 0; poll < 3; ++poll) {
    vorm__loadDatasetListResponse all;
    all.soap_default(&service_);
    service_.loadDatasetList(all);
    EXPECT_EQ(all.result.status, -1);
    EXPECT_TRUE(all.datasets.empty());
  }
}

TEST_F(DatasetHandlers, SignaturesGuardEverySave) {
  const vorm__saveDatasetResponse created = Save(Dataset("", "Documents"), "");
  ASSERT_EQ(created.result.status, 0);
  EXPECT_FALSE(created.id.empty());
  EXPECT_TRUE(std::regex_match(created.signature, kSha1));

  vorm__loadDatasetResponse loaded;
  loaded.soap_default(&service_);
  service_.loadDataset(created.id, loaded);
  ASSERT_EQ(loaded.result.status, 0);
  EXPECT_EQ(loaded.signature, created.signature);
  EXPECT_EQ(loaded.dataset.info.name, "Documents");

  agentdata__Dataset changed = Dataset(created.id, "Documents and mail");
  const vorm__saveDatasetResponse saved = Save(changed, created.signature);
  ASSERT_EQ(saved.result.status, 0);
  EXPECT_EQ(saved.id, created.id);
  EXPECT_NE(saved.signature, created.signature);

  // A console that still holds the first signature changes nothing.
  const std::string before = Stored();
  EXPECT_EQ(Save(Dataset(created.id, "Stale edit"), created.signature).result.status, -5);
  EXPECT_EQ(Stored(), before);

  vorm__loadDatasetListResponse all;
  all.soap_default(&service_);
  service_.loadDatasetList(all);
  ASSERT_EQ(all.result.status, 0);
  ASSERT_EQ(all.datasets.size(), 1u);
  vorm__saveDatasetListResponse list;
  list.soap_default(&service_);
  service_.saveDatasetList(all.datasets, "0000000000000000000000000000000000000000", list);
  EXPECT_EQ(list.result.status, -5);
  EXPECT_EQ(Stored(), before);
  service_.saveDatasetList(all.datasets, all.signature, list);
  EXPECT_EQ(list.result.status, 0);
  EXPECT_TRUE(std::regex_match(list.signature, kSha1));

  vorm__loadDatasetSummaryListResponse summaries;
  summaries.soap_default(&service_);
  service_.loadDatasetSummaryList(summaries);
  ASSERT_EQ(summaries.result.status, 0);
  ASSERT_EQ(summaries.datasets.size(), 1u);
  EXPECT_EQ(summaries.datasets[0].name, "Documents and mail");
}

TEST_F(DatasetHandlers, DeletionForms) {
  const std::string used = Save(Dataset("used", "Used"), "").id;
  const std::string spare = Save(Dataset("spare", "Spare"), "").id;
  config_testing::WriteJobFile(
      agent_.ConfigFolder() + "Nightly.wyvc",
      {{"TASK_ID", kDatasetTaskId}, {"TASK_COMPUTER_ID", "42"}, {"Backup.Include", "<^23used>"}});
  const std::string before = Stored();
  struct Case {
    const char* name;
    std::string id;
    bool force;
    int32_t status;
    std::vector<std::string> params;
  } const cases[] = {
      {"id with force", spare, true, -2, {}},
      {"no id without force", "", false, -2, {}},
      {"used by a job", used, false, -237, {"used", std::string("Nightly:") + kDatasetTaskId}},
      {"unknown id", "gone", false, -232, {"gone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vorm__deleteDatasetResponse response = Delete(c.id, c.force);
    EXPECT_EQ(response.result.status, c.status);
    if (c.status != -2) {
      EXPECT_EQ(response.result.messageParams, c.params);
    }
    EXPECT_EQ(Stored(), before);
  }
  EXPECT_EQ(Delete(spare, false).result.status, 0);
  EXPECT_NE(Stored(), before);
  EXPECT_EQ(Delete("", true).result.status, 0);
  vorm__loadDatasetListResponse all;
  all.soap_default(&service_);
  service_.loadDatasetList(all);
  EXPECT_EQ(all.result.status, -231);
}

}  // namespace
}  // namespace vorm
