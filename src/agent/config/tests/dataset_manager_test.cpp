// The dataset manager against real "pelmar.cfg" files and real job files:
// every test reads its results back through a new manager, as the next
// request would.

#include "agent/config/dataset_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/job_file.h"
#include "agent/config/testing/status_of.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/v_error.h"
#include "management/schema/notification_context.h"
#include "ovccl/escaping.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::dataset_manager_test {

using config_testing::JobKeys;
using config_testing::StatusOf;

constexpr char kTaskId[] = "6f1c2a1e-0000-4000-8000-00000000abcd";

struct Stored {
  std::string id;
  bool userDefined = true;
  std::string name = "";
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The exception's code and arguments, or 0 when the call returns.
struct Thrown {
  int code = 0;
  std::vector<std::string> args;
};
Thrown ThrownBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const PelmarException& e) {
    return {e.code, e.args};
  }
  return {};
}

// Agent information whose job scan fails.
class UnlistableJobs : public AgentInfo {
 public:
  using AgentInfo::AgentInfo;
  int listJobs(const std::string&, std::vector<agentdata__JobInfo>&, struct soap*) const override {
    return -609;
  }
};

class DatasetManagerTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    vorn::SetupNotificationContext(&proxy_);
    info_ = std::make_unique<AgentInfo>(dir_.string());
    config_testing::WriteGlobalFile(path("Global.wyvc"), "");
  }

  agentdata__Dataset Dataset(const std::string& id, const std::string& name = "",
                             bool userDefined = true) {
    agentdata__Dataset dataset;
    dataset.soap = &proxy_;
    dataset.info.soap = &proxy_;
    dataset.info.id = id;
    dataset.info.name = name.empty() ? "set " + id : name;
    dataset.info.description = "files of " + id;
    dataset.info.userDefined = userDefined;
    dataset.info.lastUpdatedValue =
        VDateTime(ovccl::dateTimeFromString("2026-12-14T15:30:05.07+00:00"));
    agentdata__DatasetFolder folder;
    folder.soap = &proxy_;
    folder.location = "C:\\" + id;
    dataset.include.folders.push_back(folder);
    return dataset;
  }

  // "pelmar.cfg" with an agent id, a key and these datasets, in this order.
  void Store(const std::vector<Stored>& datasets) {
    agentdata__PelmarConfiguration config(&proxy_, info_.get());
    config.agentId = "agent-1";
    for (const Stored& s : datasets)
      config.datasets.push_back(Dataset(s.id, s.name, s.userDefined));
    std::string signature;
    config.save(signature, true, "");
  }

  std::unique_ptr<agentdata__PelmarConfiguration> Reread() {
    auto config = std::make_unique<agentdata__PelmarConfiguration>(&proxy_, info_.get());
    std::string signature;
    EXPECT_EQ(config->load(signature, true, ""), 0);
    return config;
  }
  std::vector<std::string> StoredIds() {
    std::vector<std::string> ids;
    const auto config = Reread();
    for (const agentdata__Dataset& d : config->datasets) ids.push_back(d.info.id);
    return ids;
  }
  std::string File() const { return path("pelmar.cfg"); }
  ino_t Inode() const {
    struct stat st {};
    EXPECT_EQ(stat(File().c_str(), &st), 0);
    return st.st_ino;
  }

  // A job whose main LOCAL_FILE source includes and excludes these
  // selections; `original` makes it a job of another computer.
  void WriteJob(const std::string& name, const std::string& include,
                const std::string& exclude = "", const std::string& original = "") {
    JobKeys keys{{"TASK_ID", kTaskId}, {"TASK_COMPUTER_ID", "42"}};
    if (!original.empty()) keys.push_back({"TaskOriginalName", original});
    if (!include.empty()) keys.push_back({"Backup.Include", Escaped(include)});
    if (!exclude.empty()) keys.push_back({"Backup.Exclude", Escaped(exclude)});
    config_testing::WriteJobFile(path(name + ".wyvc"), keys);
  }
  static std::string Escaped(const std::string& selection) {
    std::string out;
    for (char c : selection) out += c == '#' ? std::string("^23") : std::string(1, c);
    return out;
  }
  static std::string JobId(const std::string& name) { return name + ":" + kTaskId; }

  // The signature a new request's loadDataset answers.
  std::string LoadedSignature(const std::string& id) {
    DatasetManager manager(*info_);
    agentdata__Dataset dataset;
    dataset.soap = &proxy_;
    std::string signature;
    EXPECT_EQ(manager.load(id, dataset, signature), 0);
    return signature;
  }
  std::string ListSignature() {
    DatasetManager manager(*info_);
    std::vector<agentdata__Dataset> list;
    std::string signature;
    manager.loadList(&proxy_, list, signature);
    return signature;
  }

  pelmar_notificationProxy proxy_;
  std::unique_ptr<AgentInfo> info_;
};

TEST_F(DatasetManagerTest, SignaturesTellDatasetsApart) {
  agentdata__Dataset a = Dataset("a");
  agentdata__Dataset b = Dataset("a");
  EXPECT_EQ(datasetListSignature({a}), datasetListSignature({b}));
  b.include.folders[0].location = "C:\\other";
  EXPECT_NE(datasetListSignature({a}), datasetListSignature({b})) << "a nested member counts";
  EXPECT_NE(datasetListSignature({a, b}), datasetListSignature({b, a})) << "and the order";
  // Without a date the summary is written with the zero date: the rest of
  // the dataset still counts.
  a.info.lastUpdatedValue.reset();
  b.info.lastUpdatedValue.reset();
  EXPECT_NE(datasetListSignature({a}), datasetListSignature({b}));
  EXPECT_TRUE(std::regex_match(datasetListSignature({}), std::regex("^[0-9a-f]{40}$")));
}

TEST_F(DatasetManagerTest, MissingConfigurationIsTheContextError) {
  DatasetManager manager(*info_);
  std::vector<agentdata__DatasetSummary> summaries;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      manager.getSummaries(&proxy_, summaries);
      ADD_FAILURE() << "no error";
    } catch (VI18NError* error) {
      std::unique_ptr<VI18NError> owned(error);
      ASSERT_NE(error->GetMessage(), nullptr);
      EXPECT_EQ(error->GetMessage()->GetNumber(), msg::kAgentConfigurationUnloadable);
    }
  }
  try {
    manager.remove("", true);
    ADD_FAILURE() << "a failed read is never saved over";
  } catch (VI18NError* error) {
    delete error;
  }
  EXPECT_FALSE(std::ifstream(File()).good());
}

TEST_F(DatasetManagerTest, EmptyConfiguration) {
  Store({});
  const ino_t before = Inode();
  DatasetManager manager(*info_);
  std::vector<agentdata__DatasetSummary> summaries;
  std::vector<agentdata__Dataset> list;
  agentdata__Dataset dataset;
  std::string signature = "old";
  EXPECT_EQ(manager.getSummaries(&proxy_, summaries), -231);
  EXPECT_EQ(manager.loadList(&proxy_, list, signature), -231);
  EXPECT_EQ(signature, "");
  signature = "old";
  EXPECT_EQ(manager.load("*", dataset, signature), -231);
  EXPECT_EQ(signature, "");
  EXPECT_EQ(manager.remove("a", false), -231);
  EXPECT_EQ(manager.remove("", true), 0);
  EXPECT_EQ(manager.remove("", false), 0);
  EXPECT_EQ(Inode(), before) << "nothing written";
}

TEST_F(DatasetManagerTest, SaveListOnAnEmptyConfigurationAcceptsAnySignature) {
  for (const std::string& given : std::vector<std::string>{"", "stale", std::string(40, '0')}) {
    Store({});
    std::string signature = given;
    {
      DatasetManager manager(*info_);
      EXPECT_EQ(manager.save_list({Dataset("b"), Dataset("", "no id"), Dataset("a")}, signature), 0)
          << given;
    }
    const std::vector<std::string> ids = StoredIds();
    ASSERT_EQ(ids.size(), 3u);
    int generated = 0;
    for (const std::string& id : ids)
      if (std::regex_match(id, std::regex("^[0-9a-f]{40}$"))) ++generated;
    EXPECT_EQ(generated, 1) << "an id made for the dataset without one";
    std::vector<std::string> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ids, sorted) << "stored in id order";
    EXPECT_EQ(signature, ListSignature());
    EXPECT_EQ(Reread()->agentId, "agent-1") << "the key material stays";
  }
}

TEST_F(DatasetManagerTest, SaveListRefusals) {
  Store({{"a"}, {"b"}});
  const std::string file = ReadFile(File());
  const std::string current = ListSignature();
  ASSERT_EQ(current.size(), 40u);
  const struct {
    std::vector<agentdata__Dataset> list;
    std::string signature;
    int status;
  } cases[] = {
      {{Dataset("c")}, "", -5},
      {{Dataset("c")}, std::string(40, '0'), -5},
      {{Dataset("c"), Dataset("c")}, current, -234},
      {{Dataset("c"), Dataset("d"), Dataset("c")}, current, -234},
  };
  for (const auto& c : cases) {
    DatasetManager manager(*info_);
    std::string signature = c.signature;
    EXPECT_EQ(StatusOf([&] { EXPECT_EQ(manager.save_list(c.list, signature), c.status); }),
              c.status == -5 ? 0 : c.status);
    EXPECT_EQ(ReadFile(File()), file) << "nothing saved";
  }
}

TEST_F(DatasetManagerTest, SaveListKeepsWhatANativeLocalFileJobIncludes) {
  Store({{"c"}, {"a"}, {"b"}, {"d"}, {"e"}});
  WriteJob("Uses", "<#b>");
  WriteJob("Excludes", "C:\\Data\\*.*", "<#c>");
  WriteJob("Imported", "<#d>", "", "Other computer's job");
  WriteJob("Share", "\\\\srv\\share\\*.*, <#e>");
  std::string signature = ListSignature();
  {
    DatasetManager manager(*info_);
    EXPECT_EQ(manager.save_list({Dataset("z"), Dataset("a")}, signature), 0);
    EXPECT_TRUE(manager.isUsedByJob("b"));
    EXPECT_FALSE(manager.isUsedByJob("<#b>")) << "jobs name the id itself";
    EXPECT_FALSE(manager.isUsedByJob("B")) << "ids compare exactly";
  }
  EXPECT_EQ(StoredIds(), (std::vector<std::string>{"a", "b", "z"}))
      << "b kept and sorted in; an exclude, an imported job and a share job keep nothing";
  EXPECT_EQ(signature, ListSignature());
}

TEST_F(DatasetManagerTest, LoadByReference) {
  Store({{"b"}, {"a"}, {"c"}});
  const struct {
    std::string reference;
    std::string id;
  } cases[] = {{"*", "b"}, {"<#*.*>", "b"}, {"<#c>", "c"}, {"a", "a"}};
  for (const auto& c : cases) {
    DatasetManager manager(*info_);
    agentdata__Dataset dataset;
    dataset.soap = &proxy_;
    std::string signature;
    EXPECT_EQ(manager.load(c.reference, dataset, signature), 0);
    EXPECT_EQ(dataset.info.id, c.id) << c.reference;
    ASSERT_EQ(dataset.include.folders.size(), 1u);
    EXPECT_EQ(dataset.include.folders[0].location, "C:\\" + c.id);
    EXPECT_EQ(signature, LoadedSignature(c.id));
  }
  for (const std::string missing : {"<#d>", "<#a", "A", "c "}) {
    DatasetManager manager(*info_);
    agentdata__Dataset dataset;
    std::string signature;
    const Thrown thrown = ThrownBy([&] { manager.load(missing, dataset, signature); });
    EXPECT_EQ(thrown.code, -232) << missing;
    EXPECT_EQ(thrown.args, (std::vector<std::string>{missing}));
  }
  // Summaries keep the stored order.
  DatasetManager manager(*info_);
  std::vector<agentdata__DatasetSummary> summaries;
  EXPECT_EQ(manager.getSummaries(&proxy_, summaries), 0);
  std::vector<std::string> names;
  for (const auto& s : summaries) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"set b", "set a", "set c"}));
}

TEST_F(DatasetManagerTest, SaveOneDataset) {
  Store({{"m"}});
  std::string id;
  std::string signature;
  {
    DatasetManager manager(*info_);
    EXPECT_EQ(manager.save(Dataset("", "Documents"), id, signature), 0);
  }
  EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9a-f]{40}$"))) << id;
  EXPECT_EQ(signature, LoadedSignature(id)) << "the signature a following load returns";
  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Changed with the current signature, then refused with the old one.
  agentdata__Dataset changed = Dataset(id, "Documents, renamed");
  const std::string first = signature;
  std::string returnedId;
  {
    DatasetManager manager(*info_);
    EXPECT_EQ(manager.save(changed, returnedId, signature), 0);
  }
  EXPECT_EQ(returnedId, id);
  EXPECT_NE(signature, first);
  EXPECT_EQ(signature, LoadedSignature(id));
  std::string stale = first;
  {
    DatasetManager manager(*info_);
    EXPECT_EQ(manager.save(Dataset(id, "lost"), returnedId, stale), -5);
  }
  EXPECT_EQ(Reread()->datasets.front().info.name, "Documents, renamed");
  ASSERT_EQ(StoredIds().front(), id);

  // A reference names the stored dataset and does not become its id.
  signature = LoadedSignature("m");
  {
    DatasetManager manager(*info_);
    EXPECT_EQ(manager.save(Dataset("<#m>", "by reference"), returnedId, signature), 0);
  }
  EXPECT_EQ(returnedId, "m");
  EXPECT_EQ(StoredIds(), (std::vector<std::string>{id, "m"}));
  EXPECT_EQ(signature, LoadedSignature("m"));

  // A new id is added as it is.
  {
    DatasetManager manager(*info_);
    std::string none;
    EXPECT_EQ(manager.save(Dataset("k"), returnedId, none), 0);
  }
  EXPECT_EQ(StoredIds(), (std::vector<std::string>{id, "k", "m"}));
}

TEST_F(DatasetManagerTest, SaveRefusesDuplicates) {
  // A file that already holds an id twice: nothing can be added or changed.
  Store({{"a"}, {"a"}});
  const std::string file = ReadFile(File());
  {
    DatasetManager manager(*info_);
    std::string id;
    std::string signature;
    const Thrown thrown = ThrownBy([&] { manager.save(Dataset("", "Fresh"), id, signature); });
    EXPECT_EQ(thrown.code, -235) << "a new dataset is named";
    EXPECT_EQ(thrown.args, (std::vector<std::string>{"Fresh"}));
  }
  std::string signature = LoadedSignature("a");
  {
    DatasetManager manager(*info_);
    std::string id;
    const Thrown thrown = ThrownBy([&] { manager.save(Dataset("a"), id, signature); });
    EXPECT_EQ(thrown.code, -234);
    EXPECT_TRUE(thrown.args.empty());
  }
  EXPECT_EQ(ReadFile(File()), file) << "nothing saved";
}

TEST_F(DatasetManagerTest, Remove) {
  Store({{"used"}, {"excluded"}, {"builtin", false}, {"plain"}});
  WriteJob("Uses", "<#used>");
  WriteJob("Excludes", "C:\\Data\\*.*", "<#excluded>");
  const struct {
    std::string id;
    bool force;
    int status;
    std::vector<std::string> args;
  } cases[] = {
      {"used", false, -237, {"used", JobId("Uses")}},
      {"<#used>", false, -237, {"used", JobId("Uses")}},
      {"nothing", false, -232, {"nothing"}},
      {"plain", true, -2, {}},
      {"", false, -2, {}},
      {"excluded", false, 0, {}},
      {"builtin", false, 0, {}},
      {"builtin", false, 0, {}},
  };
  for (const auto& c : cases) {
    DatasetManager manager(*info_);
    int result = 0;
    const Thrown thrown = ThrownBy([&] { result = manager.remove(c.id, c.force); });
    EXPECT_EQ(thrown.code != 0 ? thrown.code : result, c.status) << c.id;
    EXPECT_EQ(thrown.args, c.args) << c.id;
  }
  const auto config = Reread();
  std::vector<std::string> ids;
  for (const auto& d : config->datasets) ids.push_back(d.info.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"used", "builtin", "plain"}));
  EXPECT_TRUE(config->datasets[1].info.deleted) << "not user-defined: marked, not removed";
  EXPECT_FALSE(config->datasets[2].info.deleted);

  {
    DatasetManager manager(*info_);
    EXPECT_EQ(manager.remove("", true), 0) << "everything, without a job check";
  }
  EXPECT_TRUE(StoredIds().empty());
  EXPECT_EQ(Reread()->agentId, "agent-1");
}

// Without the job list no dataset can be known unused: nothing is dropped.
TEST_F(DatasetManagerTest, AJobListThatCannotBeReadKeepsEveryDataset) {
  Store({{"a"}, {"b"}});
  const std::string file = ReadFile(File());
  UnlistableJobs info(dir_.string());
  {
    DatasetManager manager(info);
    EXPECT_EQ(StatusOf([&] { manager.remove("a", false); }), -609);
  }
  {
    DatasetManager manager(info);
    std::string signature = ListSignature();
    EXPECT_EQ(StatusOf([&] { manager.save_list({Dataset("a")}, signature); }), -609);
  }
  EXPECT_EQ(ReadFile(File()), file);
}

}  // namespace vorm::dataset_manager_test
