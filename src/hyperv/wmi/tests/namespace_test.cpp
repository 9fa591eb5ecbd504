#include "hyperv/wmi/namespace.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "csl/message_ids.h"
#include "hyperv/wmi/error_text.h"
#include "hyperv/wmi/method_result.h"
#include "hyperv/wmi/testing/wmi_test_support.h"
#include "patterns/current_thread.h"
#include "patterns/wait_aborted_exception.h"

namespace wmi {
namespace {

using platform::WbemCall;
using testing::CatchError;
using testing::WmiTest;

class BatchTest : public WmiTest {
 protected:
  // A namespace with `count` instances of T_Item.
  Namespace Items(int count) {
    platform::cim::Namespace& ns =
        standIn_->Repository().FindHost("hv1")->AddNamespace("root\\items");
    ns.LoadCimXml(
        "<CLASS NAME=\"T_Item\"><PROPERTY NAME=\"Id\" TYPE=\"uint32\"><QUALIFIER NAME=\"key\" "
        "TYPE=\"boolean\">"
        "<VALUE>true</VALUE></QUALIFIER></PROPERTY></CLASS>");
    for (int i = 0; i < count; ++i) {
      ns.AddInstance(platform::cim::Instance{
          "T_Item", {{"Id", platform::cim::Value::Text("uint32", std::to_string(i))}}});
    }
    return Hv1("root\\items");
  }
};

TEST_F(BatchTest, ResultsComeInBatchesAndAShortBatchEnds) {
  struct Case {
    int results;
    std::uint64_t batch;
    std::size_t nextCalls;
  };
  const std::vector<Case> cases = {
      {0, 1024, 1}, {1024, 1024, 2}, {1500, 1024, 2}, {3, 1, 4}, {5, 2, 3}};
  for (const Case& c : cases) {
    SetUp();
    Namespace ns = Items(c.results);
    auto items = ns.ExecQuery("SELECT * FROM T_Item", c.batch);
    int seen = 0;
    while (items->MoveNext()) EXPECT_EQ(items->Current().GetInt32("Id"), seen++);
    EXPECT_EQ(seen, c.results) << c.results << "/" << c.batch;
    EXPECT_EQ(standIn_->Count(WbemCall::Next), c.nextCalls) << c.results << "/" << c.batch;
    EXPECT_EQ(patterns::testing::CatchLogicError([&] { items->Current(); }),
              "There are no results to return.");
  }
}

TEST_F(BatchTest, CopiesShareTheStreamButNotTheBuffer) {
  Namespace ns = Items(5);
  auto items = ns.CreateInstanceEnum("T_Item", 2);
  EXPECT_EQ(patterns::testing::CatchLogicError([&] { items->Current(); }),
            "There are no results to return.");
  ASSERT_TRUE(items->MoveNext());
  auto copy = items->Clone();
  ASSERT_TRUE(items->MoveNext());
  EXPECT_EQ(items->Current().GetInt32("Id"), 1);
  EXPECT_EQ(copy->Current().GetInt32("Id"), 0);
  ASSERT_TRUE(copy->MoveNext());
  EXPECT_EQ(copy->Current().GetInt32("Id"), 1);
  // The copy's next batch comes from the shared stream.
  ASSERT_TRUE(copy->MoveNext());
  EXPECT_EQ(copy->Current().GetInt32("Id"), 2);
  ASSERT_TRUE(items->MoveNext());
  EXPECT_EQ(items->Current().GetInt32("Id"), 4);
}

TEST_F(BatchTest, FailuresOfTheCallsAreNamed) {
  Namespace ns = Items(3);
  standIn_->Script(WbemCall::Next, {platform::RPC_E_DISCONNECTED});
  auto items = ns.ExecQuery("SELECT * FROM T_Item");
  EXPECT_EQ(CatchError([&] { items->MoveNext(); }).params,
            (std::vector<std::string>{GetErrorText(platform::RPC_E_DISCONNECTED)}));
  EXPECT_EQ(patterns::testing::CatchLogicError([&] { items->Current(); }),
            "There are no results to return.");

  const testing::ErrorInfo query = CatchError([&] { ns.ExecQuery("SELECT * FROM"); });
  EXPECT_EQ(query.number, msg::kWmiQueryFailed);
  EXPECT_EQ(query.params,
            (std::vector<std::string>{"SELECT * FROM", "Invalid query (0x80041017)"}));
  EXPECT_EQ(CatchError([&] { ns.CreateInstanceEnum("T_Nothing"); }).params.at(0), "T_Nothing");
  const testing::ErrorInfo object = CatchError([&] { ns.GetObject("T_Item.Id=99"); });
  EXPECT_EQ(object.number, msg::kWmiGetObjectFailed);
  EXPECT_EQ(object.params,
            (std::vector<std::string>{"T_Item.Id=99", GetErrorText(platform::WBEM_E_NOT_FOUND)}));
  const testing::ErrorInfo method =
      CatchError([&] { ns.ExecMethod("T_Item.Id=1", "Run", ClassObject()); });
  EXPECT_EQ(method.number, msg::kWmiExecMethodFailed);
  EXPECT_EQ(method.params.at(0), "Run");
  EXPECT_EQ(method.params.at(1), "T_Item.Id=1");
}

TEST_F(BatchTest, ResultsShareTheNamespaceSecurityOrNameWhyNot) {
  Namespace ns = Items(1);
  auto items = ns.ExecQuery("SELECT * FROM T_Item");
  EXPECT_EQ(standIn_->Count(WbemCall::QueryBlanket), 1u);

  standIn_->Script(WbemCall::QueryBlanket, {platform::E_ACCESSDENIED});
  const testing::ErrorInfo query = CatchError([&] { ns.ExecQuery("SELECT * FROM T_Item"); });
  EXPECT_EQ(query.number, msg::kWmiQueryBlanketFailed);
  EXPECT_EQ(query.params, (std::vector<std::string>{GetErrorText(platform::E_ACCESSDENIED)}));

  standIn_->Script(WbemCall::SetBlanket, {platform::E_INVALIDARG});
  const testing::ErrorInfo set = CatchError([&] { ns.CreateInstanceEnum("T_Item"); });
  EXPECT_EQ(set.number, msg::kWmiProxySecurityFailed);
  EXPECT_EQ(set.params, (std::vector<std::string>{GetErrorText(platform::E_INVALIDARG)}));
}

class MethodResultTest : public WmiTest {
 protected:
  void SetUp() override {
    WmiTest::SetUp();
    ns_ = &standIn_->Repository().FindHost("hv1")->AddNamespace("root\\jobs");
    ns_->LoadCimXml(R"(<CIM CIMVERSION="2.0" DTDVERSION="2.0"><DECLARATION><DECLGROUP>
<VALUE.OBJECT><CLASS NAME="T_Service"><PROPERTY NAME="Name" TYPE="string"><QUALIFIER NAME="key" TYPE="boolean"><VALUE>true</VALUE></QUALIFIER></PROPERTY>
 <METHOD NAME="Start" TYPE="uint32"><PARAMETER.REFERENCE NAME="Job"><QUALIFIER NAME="Out" TYPE="boolean"><VALUE>true</VALUE></QUALIFIER></PARAMETER.REFERENCE></METHOD></CLASS></VALUE.OBJECT>
<VALUE.OBJECT><INSTANCE CLASSNAME="T_Service"><PROPERTY NAME="Name" TYPE="string"><VALUE>svc</VALUE></PROPERTY></INSTANCE></VALUE.OBJECT>
<VALUE.OBJECT><CLASS NAME="T_Job"><PROPERTY NAME="InstanceID" TYPE="string"><QUALIFIER NAME="key" TYPE="boolean"><VALUE>true</VALUE></QUALIFIER></PROPERTY>
 <PROPERTY NAME="JobState" TYPE="uint16"/><PROPERTY NAME="ErrorDescription" TYPE="string"/>
 <METHOD NAME="GetErrorEx" TYPE="uint32"><PARAMETER.ARRAY NAME="Errors" TYPE="string"><QUALIFIER NAME="Out" TYPE="boolean"><VALUE>true</VALUE></QUALIFIER></PARAMETER.ARRAY></METHOD></CLASS></VALUE.OBJECT>
<VALUE.OBJECT><INSTANCE CLASSNAME="T_Job"><PROPERTY NAME="InstanceID" TYPE="string"><VALUE>J1</VALUE></PROPERTY>
 <PROPERTY NAME="ErrorDescription" TYPE="string"><VALUE>Described failure</VALUE></PROPERTY></INSTANCE></VALUE.OBJECT>
</DECLGROUP></DECLARATION></CIM>)");
  }

  // Start answers `returnValue`; its job takes `states`.
  void Script(std::int32_t returnValue, std::vector<std::int32_t> states,
              std::vector<std::string> errors = {}, bool errorsAvailable = true) {
    platform::cim::MethodResult result;
    result.className = "T_Service";
    result.method = "Start";
    result.returnValue = returnValue;
    result.job = "T_Job.InstanceID=\"J1\"";
    ns_->AddMethodResult(result);
    ns_->AddJob(platform::cim::JobScript{result.job, std::move(states), std::move(errors),
                                         errorsAvailable});
  }

  void Check(const Sleeper& sleep) {
    Namespace ns = Hv1("root\\jobs");
    ClassObject out = ns.ExecMethod("T_Service.Name=\"svc\"", "Start", ClassObject());
    CheckMethodResult("Start", ns, out, sleep);
  }
  void Check() { Check(sleeper_.AsSleeper()); }

  std::size_t JobFetches() {
    std::size_t fetches = 0;
    for (const auto& entry : standIn_->Journal()) {
      fetches +=
          entry.call == WbemCall::GetObject && entry.text == "T_Job.InstanceID=\"J1\"" ? 1 : 0;
    }
    return fetches;
  }

  platform::cim::Namespace* ns_ = nullptr;
};

std::string ErrorInstance(const char* name, const char* message) {
  return std::string(
             "<INSTANCE CLASSNAME=\"Msvm_Error\"><PROPERTY NAME=\"ErrorCode\" "
             "TYPE=\"uint32\"><VALUE>5"
             "</VALUE></PROPERTY><PROPERTY NAME=\"") +
         name + "\" TYPE=\"string\"><VALUE>" + message + "</VALUE></PROPERTY></INSTANCE>";
}

TEST_F(MethodResultTest, JobsArePolledUntilTheyEnd) {
  struct Case {
    const char* name;
    std::int32_t returnValue;
    std::vector<std::int32_t> states;
    std::size_t fetches;
    std::size_t sleeps;
    int number;  // 0: success
    std::vector<std::string> params;
  };
  const std::vector<Case> cases = {
      {"completed at once", 0, {4}, 0, 0, 0, {}},
      {"job already done", 4096, {7}, 1, 0, 0, {}},
      {"running, then done", 4096, {4, 4, 7}, 3, 2, 0, {}},
      {"new and starting", 4096, {2, 3, 7}, 3, 2, 0, {}},
      {"failed job", 4096, {4, 10}, 2, 1, msg::kWmiJobFailed, {"Start", "Described failure"}},
      {"terminated", 4096, {8}, 1, 0, msg::kWmiJobFailed, {"Start", "Described failure"}},
      {"killed", 4096, {9}, 1, 0, msg::kWmiJobFailed, {"Start", "Described failure"}},
      {"unknown state", 4096, {12}, 1, 0, msg::kWmiJobFailed, {"Start", "Described failure"}},
      {"other return value", 5, {7}, 0, 0, msg::kWmiMethodFailed, {"Start", "5"}},
  };
  for (const Case& c : cases) {
    SetUp();
    testing::RecordingSleeper sleeper;
    Script(c.returnValue, c.states, {}, false);
    if (c.number == 0) {
      EXPECT_NO_THROW(Check(sleeper.AsSleeper())) << c.name;
    } else {
      const testing::ErrorInfo info = CatchError([&] { Check(sleeper.AsSleeper()); });
      EXPECT_EQ(info.number, c.number) << c.name;
      EXPECT_EQ(info.params, c.params) << c.name;
    }
    EXPECT_EQ(JobFetches(), c.fetches) << c.name;
    EXPECT_EQ(sleeper.Delays(), std::vector<long long>(c.sleeps, 1000)) << c.name;
  }
}

TEST_F(MethodResultTest, JobErrorsComeFromGetErrorExElseTheDescription) {
  Script(4096, {10}, {ErrorInstance("Message", "A"), ErrorInstance("MESSAGE", "B"), "<INSTANCE/>"});
  EXPECT_EQ(CatchError([&] { Check(); }).params, (std::vector<std::string>{"Start", "A; B; "}));

  SetUp();
  Script(4096, {10}, {ErrorInstance("Message", "A")});
  // GetErrorEx is called on the job's full path.
  standIn_->Script(WbemCall::ExecMethod, {platform::WBEM_E_FAILED},
                   {"", "", "", "\\\\hv1\\root\\jobs:T_Job.InstanceID=\"J1\" GetErrorEx"});
  EXPECT_EQ(CatchError([&] { Check(); }).params,
            (std::vector<std::string>{"Start", "Described failure"}));

  Namespace ns = Hv1("root\\jobs");
  EXPECT_EQ(CatchError([&] {
              CheckMethodResult("Nothing", ns, ClassObject(), sleeper_.AsSleeper());
            }).params,
            (std::vector<std::string>{"Nothing"}));
}

TEST_F(MethodResultTest, PollingEndsAtShutdown) {
  Script(4096, {4});
  patterns::CurrentThread thread;
  thread.Shutdown();
  Namespace ns = Hv1("root\\jobs");
  ClassObject out = ns.ExecMethod("T_Service.Name=\"svc\"", "Start", ClassObject());
  EXPECT_THROW(CheckMethodResult("Start", ns, out, AbortableSleeper(thread)),
               patterns::WaitAbortedException);
  EXPECT_EQ(JobFetches(), 1u);
}

TEST_F(WmiTest, FixtureMethodsAsTheEnvironmentsCallThem) {
  Namespace ns = Hv1("root\\Virtualization\\v2");
  ClassObject service = ns.GetObject("Msvm_VirtualSystemManagementService");
  ClassObject in = service.GetMethod("GetSizeOfSystemFiles");
  ASSERT_NE(in.instance(), nullptr);
  auto settings = ns.ExecQuery(
      "SELECT * FROM Cim_VirtualSystemSettingData WHERE Caption=\"Virtual Machine Settings\" AND "
      "(VirtualSystemType=\"Microsoft:Hyper-V:System:Realized\" OR "
      "VirtualSystemType=\"Microsoft:Hyper-V:Snapshot:Realized\")");
  std::uint64_t total = 0;
  while (settings->MoveNext()) {
    if (settings->Current().GetString("VirtualSystemIdentifier") !=
        "6F1A2B3C-0D4E-4F50-8A61-72B83C94D0E1")
      continue;
    in.SetProperty("Vssd", settings->Current().GetPath());
    ClassObject out = ns.ExecMethod("Msvm_VirtualSystemManagementService.Name=\"vmms\"",
                                    "GetSizeOfSystemFiles", in);
    CheckMethodResult("GetSizeOfSystemFiles", ns, out, sleeper_.AsSleeper());
    total += out.GetUInt64("Size");
  }
  // The realized settings, one snapshot, and a second snapshot through a job.
  EXPECT_EQ(total, 2u * 5242880u + 1048576u);

  ClassObject images = ns.GetObject("Msvm_ImageManagementService");
  ClassObject disk = images.GetMethod("GetVirtualHardDiskSettingData");
  disk.SetProperty("Path", "D:\\VMs\\web01\\disk0.vhdx");
  ClassObject out = ns.ExecMethod("Msvm_ImageManagementService.Name=\"vhdsvc\"",
                                  "GetVirtualHardDisksettingData", disk);
  CheckMethodResult("GetVirtualHardDisksettingData", ns, out, sleeper_.AsSleeper());
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(out.GetString("settingData").c_str()));
  std::string type;
  for (const pugi::xpath_node& node : document.select_nodes("/INSTANCE/PROPERTY/VALUE")) {
    if (std::string(node.node().parent().attribute("NAME").value()) == "Type")
      type = node.node().text().get();
  }
  EXPECT_EQ(type, "3");

  disk.SetProperty("Path", "D:\\missing.vhdx");
  out = ns.ExecMethod("Msvm_ImageManagementService.Name=\"vhdsvc\"",
                      "GetVirtualHardDiskSettingData", disk);
  EXPECT_EQ(CatchError([&] {
              CheckMethodResult("GetVirtualHardDiskSettingData", ns, out, sleeper_.AsSleeper());
            }).number,
            msg::kWmiMethodFailed);

  // The fixture's failing job: two errors from GetErrorEx.
  ClassObject job =
      ns.GetObject("Msvm_ConcreteJob.InstanceID=\"7D3C1F00-0000-4000-8000-000000000002\"");
  EXPECT_EQ(GetJobErrorText(ns, job), "The disk is in use.; Retry when the backup ends.; ");
}

}  // namespace
}  // namespace wmi
