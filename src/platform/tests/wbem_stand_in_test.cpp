#include "platform/wbem_stand_in.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "platform/testing/wbem_test_support.h"
#include "platform/wql.h"

namespace platform {
namespace {

using testing::All;
using testing::ConnectTo;
using testing::kFixturePassword;
using testing::Services;
using testing::Text;
using testing::WbemFixtureFolder;

class WbemStandInTest : public ::testing::Test {
 protected:
  void SetUp() override { standIn_ = std::make_shared<WbemStandIn>(fixture_.Path()); }

  std::vector<std::shared_ptr<WbemClassObjectInterface>> Query(const std::string& resource,
                                                               const std::string& wql) {
    auto services = Services(*standIn_, resource);
    EXPECT_TRUE(services) << resource;
    std::shared_ptr<WbemEnumeratorInterface> enumerator;
    const HRESULT hr = services->ExecQuery("WQL", wql, WBEM_FLAG_FORWARD_ONLY, enumerator);
    EXPECT_EQ(hr, S_OK) << wql;
    return enumerator ? All(*enumerator) : std::vector<std::shared_ptr<WbemClassObjectInterface>>();
  }

  std::string Run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer{};
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
      output.append(buffer.data(), n);
    lastStatus_ = pclose(pipe);
    return output;
  }

  WbemFixtureFolder fixture_;
  std::shared_ptr<WbemStandIn> standIn_;
  int lastStatus_ = -1;
  // Connecting installs the stand-in; none is left for the next test.
  testing::ScopedWbemStandIn installed_{nullptr};
};

constexpr const char* kHv1Cimv2 = "\\\\hv1\\root\\cimv2";
constexpr const char* kHv1Virtualization = "\\\\hv1\\root\\Virtualization\\v2";
constexpr const char* kCluster = "\\\\hvc\\root\\MSCluster";

// Each query the Hyper-V environments issue, spelt as they spell it, with
// the values its results carry in the fixtures.
TEST_F(WbemStandInTest, QueriesOfTheEnvironmentsAnswerFromTheFixtures) {
  struct Case {
    const char* resource;
    std::string query;
    const char* property;
    std::vector<std::string> values;
  };
  const std::string vm1 = "6F1A2B3C-0D4E-4F50-8A61-72B83C94D0E1";
  const std::vector<Case> cases = {
      {kHv1Cimv2,
       std::string("SELECT DeviceID, Capacity, FreeSpace, Label, Name ") + "FROM Win32_Volume " +
           "WHERE SystemVolume = FALSE AND DriveType = 3 AND NOT FileSystem LIKE \"%CSVFS%\"",
       "Name",
       {"C:\\", "D:\\", "E:\\"}},
      {"\\\\node1\\root\\cimv2",
       std::string("SELECT DeviceID, Capacity, FreeSpace, Label, Name ") + "FROM Win32_Volume " +
           "WHERE SystemVolume = FALSE AND DriveType = 3 AND NOT FileSystem LIKE \"%CSVFS%\"",
       "Label",
       {"Local"}},
      {kHv1Virtualization,
       "SELECT * FROM Cim_VirtualSystemSettingData WHERE Caption=\"Virtual Machine Settings\" AND "
       "(VirtualSystemType=\"Microsoft:Hyper-V:System:Realized\" OR "
       "VirtualSystemType=\"Microsoft:Hyper-V:Snapshot:Realized\")",
       "ConfigurationID",
       {vm1, "0C1D2E3F-4A5B-4C6D-8E7F-8091A2B3C4D5", "1E2F3A4B-5C6D-4E7F-8091-A2B3C4D5E6F7",
        "A0B1C2D3-E4F5-4607-8819-2A3B4C5D6E7F", "C3D4E5F6-A7B8-4C9D-8E0F-1A2B3C4D5E6F"}},
      {kHv1Virtualization,
       "SELECT ConfigurationID FROM Msvm_VirtualSystemSettingData WHERE VirtualSystemIdentifier = "
       "\"" +
           vm1 + "\"",
       "ConfigurationID",
       {vm1, "0C1D2E3F-4A5B-4C6D-8E7F-8091A2B3C4D5", "1E2F3A4B-5C6D-4E7F-8091-A2B3C4D5E6F7"}},
      {kHv1Virtualization,
       "ASSOCIATORS OF {Msvm_VirtualSystemSettingData.InstanceID=\"Microsoft:" + vm1 + "\"}",
       "__CLASS",
       {"Msvm_VirtualSystemSettingData", "Msvm_ResourceAllocationSettingData",
        "Msvm_ResourceAllocationSettingData", "Msvm_StorageAllocationSettingData",
        "Msvm_MemorySettingData", "Msvm_ProcessorSettingData",
        "Msvm_EmulatedEthernetPortSettingData", "Msvm_EthernetPortAllocationSettingData"}},
      {kCluster,
       "SELECT Node, Address, Network, IPv4Addresses, IPv6Addresses FROM "
       "MSCluster_NetworkInterface",
       "Address",
       {"198.51.100.21", "198.51.100.22", "192.0.2.21", "192.0.2.22"}},
      {kCluster, "SELECT Name, State FROM MSCluster_Node", "Name", {"node1", "node2"}},
      {kCluster,
       "ASSOCIATORS OF {MSCluster_ClusterSharedVolume=\"C:\\\\ClusterStorage\\\\Volume1\"} WHERE "
       "AssocClass = "
       "MSCluster_ClusterSharedVolumeToResource",
       "Name",
       {"Cluster Disk 1"}},
      {kCluster,
       "ASSOCIATORS OF {MSCluster_ClusterSharedVolume=\"C:\\\\ClusterStorage\\\\Volume1\"} WHERE "
       "AssocClass = "
       "MSCluster_ClusterSharedVolumeToPartition",
       "VolumeGuid",
       {"5c1b2e3f-0000-4000-8000-000000000001"}},
      {kCluster,
       "SELECT * FROM MSCluster_Resource WHERE Type=\"Virtual Machine\"",
       "Name",
       {"Virtual Machine app01", "Virtual Machine app02"}},
      {kCluster,
       "REFERENCES OF {MSCluster_Resource.Name=\"Cluster Disk 1\"}",
       "__CLASS",
       {"MSCluster_ClusterSharedVolumeToResource", "MSCluster_ResourceGroupToResource"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> values;
    for (const auto& object : Query(c.resource, c.query))
      values.push_back(Text(*object, c.property));
    EXPECT_EQ(values, c.values) << c.query;
  }
}

TEST_F(WbemStandInTest, SelectedPropertiesOnlyAndAPathOnlyWithEveryKey) {
  auto projected = Query(kCluster, "SELECT Name, State FROM MSCluster_Node");
  ASSERT_EQ(projected.size(), 2u);
  EXPECT_EQ(Text(*projected[0], "__PATH"),
            "\\\\hvc\\root\\MSCluster:MSCluster_Node.Name=\"node1\"");
  auto withoutKey = Query(kCluster, "SELECT Node, Address FROM MSCluster_NetworkInterface");
  ASSERT_FALSE(withoutKey.empty());
  EXPECT_EQ(Text(*withoutKey[0], "__PATH"), "<null>");
  EXPECT_EQ(Text(*withoutKey[0], "Network"), "<missing>");
}

TEST_F(WbemStandInTest, TextOutsideTheSubsetIsAnInvalidQueryNeverAnEmptyAnswer) {
  auto services = Services(*standIn_, kHv1Cimv2);
  ASSERT_TRUE(services);
  const std::vector<std::pair<std::string, HRESULT>> cases = {
      {"SELECT FROM Win32_Volume", WBEM_E_INVALID_QUERY},
      {"SELECT * Win32_Volume", WBEM_E_INVALID_QUERY},
      {"SELECT * FROM Win32_Volume WHERE", WBEM_E_INVALID_QUERY},
      {"SELECT * FROM Win32_Volume WHERE Name = \"D:\\", WBEM_E_INVALID_QUERY},
      {"SELECT * FROM Win32_Volume WHERE (DriveType = 3", WBEM_E_INVALID_QUERY},
      {"SELECT * FROM Win32_Volume WHERE DriveType ! 3", WBEM_E_INVALID_QUERY},
      {"SELECT * FROM Win32_Volume WHERE NoSuchProperty = 3", WBEM_E_INVALID_QUERY},
      {"SELECT * FROM Win32_Volume ORDER BY Name", WBEM_E_INVALID_QUERY},
      {"SELECT * FROM Win32_Volume WHERE DriveType = 3 GROUP", WBEM_E_INVALID_QUERY},
      {"ASSOCIATORS OF Win32_Volume", WBEM_E_INVALID_QUERY},
      {"ASSOCIATORS OF {Win32_Volume.DeviceID=\"x\"} WHERE Role = Dependent", WBEM_E_INVALID_QUERY},
      {"DELETE FROM Win32_Volume", WBEM_E_INVALID_QUERY},
      {"", WBEM_E_INVALID_QUERY},
      {"SELECT * FROM Win32_NoSuchClass", WBEM_E_INVALID_CLASS},
  };
  for (const auto& [query, expected] : cases) {
    std::shared_ptr<WbemEnumeratorInterface> enumerator;
    EXPECT_EQ(services->ExecQuery("WQL", query, WBEM_FLAG_FORWARD_ONLY, enumerator), expected)
        << query;
    EXPECT_FALSE(enumerator) << query;
  }
  std::shared_ptr<WbemEnumeratorInterface> enumerator;
  EXPECT_EQ(services->ExecQuery("SQL", "SELECT * FROM Win32_Volume", 0, enumerator),
            WBEM_E_INVALID_QUERY_TYPE);
  // Every query text reaches the journal.
  std::size_t logged = 0;
  for (const auto& entry : standIn_->Journal()) logged += entry.call == WbemCall::ExecQuery ? 1 : 0;
  EXPECT_EQ(logged, cases.size() + 1);
}

TEST_F(WbemStandInTest, ConditionsCompareAsWqlDoes) {
  // Literal forms, escapes, NOT/AND/OR precedence and null properties.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"SELECT * FROM Win32_Volume WHERE Label = 'data'", 1},
      {"SELECT * FROM Win32_Volume WHERE Label <> \"Data\"", 5},
      {"SELECT * FROM Win32_Volume WHERE Label != \"Data\"", 5},
      {"SELECT * FROM Win32_Volume WHERE Name = \"D:\\\\\"", 1},
      {"SELECT * FROM Win32_Volume WHERE Capacity = 18446744073709551615", 1},
      {"SELECT * FROM Win32_Volume WHERE Capacity > 4294967296", 4},
      {"SELECT * FROM Win32_Volume WHERE SystemVolume = TRUE", 1},
      {"SELECT * FROM Win32_Volume WHERE NOT SystemVolume = TRUE AND DriveType = 5 OR Label = "
       "\"Data\"",
       2},
      {"SELECT * FROM Win32_Volume WHERE NOT (DriveType = 3 OR DriveType = 5)", 0},
      {"SELECT * FROM Win32_Volume WHERE Label LIKE \"[d-e]%\"", 2},
      {"SELECT * FROM Win32_Volume WHERE Label LIKE \"_ata\"", 1},
      {"SELECT * FROM Win32_Volume WHERE FileSystem LIKE \"[^n]%\"", 3},
      {"SELECT * FROM Win32_OperatingSystem WHERE ProductType = 3", 1},
      {"SELECT * FROM Win32_NetworkAdapterConfiguration WHERE IPAddress = \"192.0.2.11\"", 0},
  };
  for (const auto& [query, count] : cases)
    EXPECT_EQ(Query(kHv1Cimv2, query).size(), count) << query;
}

TEST_F(WbemStandInTest, ValuesArriveAsScriptsGetThem) {
  auto volumes = Query(kHv1Cimv2, "SELECT * FROM Win32_Volume WHERE Label = \"Huge\"");
  ASSERT_EQ(volumes.size(), 1u);
  Variant value;
  ASSERT_EQ(volumes[0]->Get("capacity", 0, value), S_OK);
  EXPECT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(value.bstrVal, "18446744073709551615");
  ASSERT_EQ(volumes[0]->Get("DriveType", 0, value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 3);
  ASSERT_EQ(volumes[0]->Get("SystemVolume", 0, value), S_OK);
  EXPECT_EQ(value.vt, VT_BOOL);
  ASSERT_EQ(volumes[0]->Get("__CLASS", 0, value), S_OK);
  EXPECT_EQ(value.bstrVal, "Win32_Volume");
  EXPECT_EQ(volumes[0]->Get("NoSuchProperty", 0, value), WBEM_E_NOT_FOUND);

  auto adapters = Query(kHv1Cimv2, "SELECT * FROM Win32_NetworkAdapterConfiguration");
  ASSERT_EQ(adapters.size(), 2u);
  ASSERT_EQ(adapters[0]->Get("IPAddress", 0, value), S_OK);
  EXPECT_EQ(value.vt, VT_ARRAY | VT_BSTR);
  EXPECT_EQ(value.arrayVal, (std::vector<std::string>{"192.0.2.11", "fe80::1"}));
  ASSERT_EQ(adapters[1]->Get("IPAddress", 0, value), S_OK);
  EXPECT_EQ(value.vt, VT_NULL);

  auto resources =
      Query(kCluster, "SELECT * FROM MSCluster_Resource WHERE Type=\"Virtual Machine\"");
  ASSERT_EQ(resources.size(), 2u);
  ASSERT_EQ(resources[0]->Get("PrivateProperties", 0, value), S_OK);
  ASSERT_EQ(value.vt, VT_UNKNOWN);
  auto embedded = std::dynamic_pointer_cast<WbemClassObjectInterface>(value.punkVal);
  ASSERT_TRUE(embedded);
  EXPECT_EQ(Text(*embedded, "VmID"), "11112222-3333-4444-8555-666677778888");
  EXPECT_EQ(Text(*embedded, "__PATH"), "<null>");
}

TEST_F(WbemStandInTest, EnumerationIncludesSubclassesInRepositoryOrder) {
  auto services = Services(*standIn_, kHv1Virtualization);
  ASSERT_TRUE(services);
  std::shared_ptr<WbemEnumeratorInterface> enumerator;
  ASSERT_EQ(services->CreateInstanceEnum("CIM_ComputerSystem", WBEM_FLAG_FORWARD_ONLY, enumerator),
            S_OK);
  std::vector<std::string> names;
  for (const auto& object : All(*enumerator)) names.push_back(Text(*object, "ElementName"));
  EXPECT_EQ(names, (std::vector<std::string>{"HV1", "web01", "db01", "dyn01"}));
  ASSERT_EQ(services->CreateInstanceEnum("CIM_ComputerSystem", WBEM_FLAG_SHALLOW, enumerator),
            S_OK);
  EXPECT_TRUE(All(*enumerator).empty());
  EXPECT_EQ(services->CreateInstanceEnum("NoSuchClass", 0, enumerator), WBEM_E_INVALID_CLASS);
}

TEST_F(WbemStandInTest, ObjectPathsFindTheirObjects) {
  auto services = Services(*standIn_, kHv1Virtualization);
  ASSERT_TRUE(services);
  const std::vector<std::pair<std::string, HRESULT>> cases = {
      {"Msvm_ImageManagementService.Name=\"vhdsvc\"", S_OK},
      {"Msvm_ImageManagementService=\"VHDSVC\"", S_OK},
      {"\\\\HV1\\root\\virtualization\\v2:Msvm_VirtualSystemManagementService.Name=\"vmms\"", S_OK},
      {"Msvm_StorageAllocationSettingData.InstanceID=\"Microsoft:6F1A2B3C-0D4E-4F50-8A61-"
       "72B83C94D0E1\\\\"
       "83F8638B-8DCA-4152-9EDA-2CA8B33039B4\\\\0\\\\0\\\\L\"",
       S_OK},
      {"Msvm_ImageManagementService", S_OK},
      {"Msvm_ImageManagementService.Name=\"other\"", WBEM_E_NOT_FOUND},
      {"NoSuchClass", WBEM_E_NOT_FOUND},
      {"Msvm_ImageManagementService.Name=\"vhdsvc", WBEM_E_INVALID_OBJECT_PATH},
      {"", WBEM_E_INVALID_OBJECT_PATH},
  };
  for (const auto& [path, expected] : cases) {
    std::shared_ptr<WbemClassObjectInterface> object;
    EXPECT_EQ(services->GetObject(path, 0, object), expected) << path;
    EXPECT_EQ(object != nullptr, expected == S_OK) << path;
  }
  std::shared_ptr<WbemClassObjectInterface> cls;
  ASSERT_EQ(services->GetObject("Msvm_ImageManagementService", 0, cls), S_OK);
  EXPECT_EQ(Text(*cls, "__PATH"), "<null>");
}

TEST_F(WbemStandInTest, MethodProvidersAnswerFromTheRepository) {
  auto services = Services(*standIn_, kHv1Virtualization);
  ASSERT_TRUE(services);
  std::shared_ptr<WbemClassObjectInterface> service;
  ASSERT_EQ(services->GetObject("Msvm_VirtualSystemManagementService", 0, service), S_OK);
  std::shared_ptr<WbemClassObjectInterface> in;
  ASSERT_EQ(service->GetMethod("GetSizeOfSystemFiles", 0, in), S_OK);
  ASSERT_TRUE(in);
  Variant vssd;
  vssd.vt = VT_BSTR;
  vssd.bstrVal =
      "\\\\HV1\\root\\virtualization\\v2:Msvm_VirtualSystemSettingData.InstanceID=\"Microsoft:"
      "6F1A2B3C-0D4E-4F50-"
      "8A61-72B83C94D0E1\"";
  ASSERT_EQ(in->Put("Vssd", 0, vssd, 0), S_OK);
  EXPECT_EQ(in->Put("NoSuchInput", 0, vssd, 0), WBEM_E_NOT_FOUND);
  std::shared_ptr<WbemClassObjectInterface> out;
  ASSERT_EQ(services->ExecMethod("Msvm_VirtualSystemManagementService.Name=\"vmms\"",
                                 "getsizeofsystemfiles", 0, in, out),
            S_OK);
  EXPECT_EQ(Text(*out, "ReturnValue"), "0");
  EXPECT_EQ(Text(*out, "Size"), "5242880");

  // The disk settings come back as the CIM-XML of the disk's instance.
  std::shared_ptr<WbemClassObjectInterface> images;
  ASSERT_EQ(services->GetObject("Msvm_ImageManagementService", 0, images), S_OK);
  ASSERT_EQ(images->GetMethod("GetVirtualHardDiskSettingData", 0, in), S_OK);
  Variant path;
  path.vt = VT_BSTR;
  path.bstrVal = "d:\\vms\\db01\\DISK0.vhdx";
  ASSERT_EQ(in->Put("Path", 0, path, 0), S_OK);
  ASSERT_EQ(services->ExecMethod("Msvm_ImageManagementService.Name=\"vhdsvc\"",
                                 "GetVirtualHardDisksettingData", 0, in, out),
            S_OK);
  EXPECT_EQ(Text(*out, "ReturnValue"), "0");
  const std::string settings = Text(*out, "SettingData");
  EXPECT_NE(settings.find("<PROPERTY NAME=\"Type\" TYPE=\"uint16\"><VALUE>4</VALUE></PROPERTY>"),
            std::string::npos)
      << settings;

  EXPECT_EQ(services->ExecMethod("Msvm_ImageManagementService.Name=\"vhdsvc\"", "NoSuchMethod", 0,
                                 nullptr, out),
            WBEM_E_INVALID_METHOD);

  // A job takes its scripted states, one per fetch; GetErrorEx gives its errors.
  const std::string job = "Msvm_ConcreteJob.InstanceID=\"7D3C1F00-0000-4000-8000-000000000002\"";
  std::vector<std::string> states;
  for (int i = 0; i < 3; ++i) {
    std::shared_ptr<WbemClassObjectInterface> object;
    ASSERT_EQ(services->GetObject(job, 0, object), S_OK);
    states.push_back(Text(*object, "JobState"));
  }
  EXPECT_EQ(states, (std::vector<std::string>{"4", "10", "10"}));
  ASSERT_EQ(services->ExecMethod(job, "GetErrorEx", 0, nullptr, out), S_OK);
  Variant errors;
  ASSERT_EQ(out->Get("Errors", 0, errors), S_OK);
  ASSERT_EQ(errors.arrayVal.size(), 2u);
  EXPECT_EQ(errors.arrayVal[0],
            "<INSTANCE CLASSNAME=\"Msvm_Error\"><PROPERTY NAME=\"Message\" "
            "TYPE=\"string\"><VALUE>The disk is in "
            "use.</VALUE></PROPERTY></INSTANCE>");
}

TEST_F(WbemStandInTest, AccessFollowsTheHostsAccounts) {
  struct Case {
    std::string resource;
    const char* user;
    const char* password;
    HRESULT expected;
  };
  const std::vector<Case> cases = {
      {kHv1Cimv2, "hv1\\admin", kFixturePassword, S_OK},
      {kHv1Cimv2, "HV1\\ADMIN", kFixturePassword, S_OK},
      {"\\\\192.0.2.11\\root\\cimv2", "hv1\\admin", kFixturePassword, S_OK},
      {kHv1Cimv2, "admin", kFixturePassword, E_ACCESSDENIED},
      {kHv1Cimv2, "hv1\\admin", "wrong", E_ACCESSDENIED},
      {kHv1Cimv2, nullptr, nullptr, S_OK},
      {"root\\cimv2", nullptr, nullptr, S_OK},
      {"root\\cimv2", "hv1\\admin", kFixturePassword, WBEM_E_LOCAL_CREDENTIALS},
      {"\\\\nohost\\root\\cimv2", nullptr, nullptr, RPC_S_SERVER_UNAVAILABLE_HR},
      {"\\\\hv1\\root\\MSCluster", "hv1\\admin", kFixturePassword, WBEM_E_INVALID_NAMESPACE},
  };
  for (const Case& c : cases) {
    std::shared_ptr<WbemServicesInterface> services;
    EXPECT_EQ(ConnectTo(*standIn_, c.resource, c.user, c.password, services), c.expected)
        << c.resource << " " << (c.user ? c.user : "(process)");
    EXPECT_EQ(services != nullptr, c.expected == S_OK);
  }
  // The journal names users, never passwords.
  for (const auto& entry : standIn_->Journal()) {
    EXPECT_EQ(entry.user.find(kFixturePassword), std::string::npos);
    EXPECT_EQ(entry.text.find(kFixturePassword), std::string::npos);
  }
}

TEST_F(WbemStandInTest, ScriptedOutcomesGatesAndDisconnects) {
  standIn_->Script(WbemCall::ConnectServer, {WBEM_E_SERVER_TOO_BUSY, S_OK, WBEM_S_ACCESS_DENIED},
                   {"HV1", "root\\cimv2", "", ""});
  std::vector<HRESULT> results;
  for (int i = 0; i < 4; ++i) {
    std::shared_ptr<WbemServicesInterface> services;
    results.push_back(ConnectTo(*standIn_, kHv1Cimv2, "hv1\\admin", kFixturePassword, services));
  }
  EXPECT_EQ(results,
            (std::vector<HRESULT>{WBEM_E_SERVER_TOO_BUSY, S_OK, WBEM_S_ACCESS_DENIED, S_OK}));

  auto services = Services(*standIn_, kHv1Cimv2);
  ASSERT_TRUE(services);
  standIn_->Script(WbemCall::Next, {RPC_S_SERVER_UNAVAILABLE_HR});
  std::shared_ptr<WbemEnumeratorInterface> enumerator;
  ASSERT_EQ(services->CreateInstanceEnum("Win32_Volume", 0, enumerator), S_OK);
  std::vector<std::shared_ptr<WbemClassObjectInterface>> objects;
  EXPECT_EQ(enumerator->Next(0, 10, objects), RPC_S_SERVER_UNAVAILABLE_HR);
  EXPECT_EQ(enumerator->Next(0, 10, objects), WBEM_S_FALSE);
  EXPECT_EQ(objects.size(), 6u);

  // A gate holds the call until it is opened.
  auto gate = std::make_shared<WbemGate>();
  standIn_->SetGate(WbemCall::GetObject, gate);
  HRESULT held = E_FAIL;
  std::thread caller([&] {
    std::shared_ptr<WbemClassObjectInterface> object;
    held = services->GetObject("Win32_Volume", 0, object);
  });
  gate->WaitForArrivals(1);
  EXPECT_EQ(standIn_->Count(WbemCall::GetObject), 0u);
  gate->Open();
  caller.join();
  EXPECT_EQ(held, S_OK);

  EXPECT_TRUE(services->IsHandlerConnected());
  standIn_->DisconnectProxies("hv1.lab.test");
  EXPECT_FALSE(services->IsHandlerConnected());
  EXPECT_EQ(services->CreateInstanceEnum("Win32_Volume", 0, enumerator), RPC_E_DISCONNECTED);
  EXPECT_TRUE(Services(*standIn_, kHv1Cimv2)->IsHandlerConnected());
}

TEST_F(WbemStandInTest, ObjectTextsAreCimXmlThatXmllintReads) {
  auto disks = Query(kHv1Virtualization, "SELECT * FROM Msvm_StorageAllocationSettingData");
  ASSERT_FALSE(disks.empty());
  std::shared_ptr<WbemContextInterface> context;
  std::shared_ptr<WbemObjectTextSourceInterface> source;
  ASSERT_EQ(CreateWbemContext(context), S_OK);
  ASSERT_EQ(CreateWbemObjectTextSource(source), S_OK);
  std::string text;
  ASSERT_EQ(source->GetText(0, *disks[0], WMI_OBJ_TEXT_CIM_DTD_2_0, context.get(), text), S_OK);
  const std::string file = fixture_.Path() + "/object.xml";
  std::ofstream(file) << text;
  Run("xmllint --noout " + file + " 2>&1");
  EXPECT_EQ(lastStatus_, 0) << text;
  const std::string values =
      Run("xmllint --xpath '/INSTANCE/PROPERTY/VALUE/text()' " + file + " 2>&1");
  EXPECT_EQ(values,
            "Microsoft:6F1A2B3C-0D4E-4F50-8A61-72B83C94D0E1\\83F8638B-8DCA-4152-9EDA-"
            "2CA8B33039B4\\0\\0\\L\n31\n"
            "Microsoft:Hyper-V:Virtual Hard Disk\n"
            "\\\\hv1\\root\\virtualization\\v2:Msvm_ResourceAllocationSettingData.InstanceID="
            "\"Microsoft:6F1A2B3C-"
            "0D4E-4F50-8A61-72B83C94D0E1\\\\83F8638B-8DCA-4152-9EDA-"
            "2CA8B33039B4\\\\0\\\\0\\\\D\"\n0\n0\nfalse\n");
  EXPECT_EQ(source->GetText(0, *disks[0], 2, context.get(), text), WBEM_E_INVALID_PARAMETER);

  // The embedded object of a cluster resource keeps its own CIM-XML.
  auto resources =
      Query(kCluster, "SELECT * FROM MSCluster_Resource WHERE Type=\"Virtual Machine\"");
  ASSERT_EQ(source->GetText(0, *resources[1], WMI_OBJ_TEXT_CIM_DTD_2_0, context.get(), text), S_OK);
  std::ofstream(file) << text;
  const std::string inner =
      Run("xmllint --xpath 'string(/INSTANCE/PROPERTY[@NAME=\"PrivateProperties\"]/VALUE)' " +
          file + " 2>&1");
  EXPECT_EQ(
      inner,
      "<INSTANCE CLASSNAME=\"MSCluster_Property\"><PROPERTY NAME=\"VmID\" TYPE=\"string\"><VALUE>"
      "9999aaaa-bbbb-4ccc-8ddd-eeeeffff0000</VALUE></PROPERTY></INSTANCE>\n");
}

TEST_F(WbemStandInTest, FixtureFilesAreWellFormedAndAnIndependentListingAgrees) {
  Run("find " + fixture_.Path() + " -name '*.xml' -print0 | xargs -0 xmllint --noout 2>&1");
  EXPECT_EQ(lastStatus_, 0);
  // Instances of a class and its subclasses, in file-name and document order.
  const std::string script =
      "import os, sys, xml.etree.ElementTree as ET\n"
      "folder, base = sys.argv[1], sys.argv[2].lower()\n"
      "docs = [ET.parse(os.path.join(folder, f)) for f in sorted(os.listdir(folder))\n"
      "        if f.endswith('.xml') and f != 'providers.xml']\n"
      "supers = {c.get('NAME').lower(): (c.get('SUPERCLASS') or '').lower() for d in docs for c in "
      "d.iter('CLASS')}\n"
      "def derives(n):\n"
      "    while n:\n"
      "        if n == base: return True\n"
      "        n = supers.get(n, '')\n"
      "    return False\n"
      "for d in docs:\n"
      "    for i in d.iter('INSTANCE'):\n"
      "        if derives(i.get('CLASSNAME').lower()):\n"
      "            p = [e for e in i if e.get('NAME') == 'InstanceID'][0]\n"
      "            print(p.find('VALUE').text)\n";
  const std::string scriptFile = fixture_.Path() + "/list.py";
  std::ofstream(scriptFile) << script;
  const std::string listed = Run("/usr/bin/python3 " + scriptFile + " " + fixture_.Path() +
                                 "/hv1/root/virtualization/v2 CIM_VirtualSystemSettingData");
  ASSERT_EQ(lastStatus_, 0) << listed;
  auto services = Services(*standIn_, kHv1Virtualization);
  std::shared_ptr<WbemEnumeratorInterface> enumerator;
  ASSERT_EQ(services->CreateInstanceEnum("CIM_VirtualSystemSettingData", 0, enumerator), S_OK);
  std::string enumerated;
  for (const auto& object : All(*enumerator)) enumerated += Text(*object, "InstanceID") + "\n";
  EXPECT_EQ(enumerated, listed);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 5);
}

TEST_F(WbemStandInTest, RepositoriesBuiltInMemory) {
  auto standIn = std::make_shared<WbemStandIn>();
  cim::Host& host = standIn->Repository().AddHost("mem1");
  host.AddAccount("mem1\\admin", "secret");
  cim::Namespace& ns = host.AddNamespace("root\\test");
  ns.LoadCimXml(
      "<CLASS NAME=\"T_Item\"><PROPERTY NAME=\"Id\" TYPE=\"uint32\"><QUALIFIER NAME=\"key\" "
      "TYPE=\"boolean\">"
      "<VALUE>true</VALUE></QUALIFIER></PROPERTY><PROPERTY NAME=\"Big\" TYPE=\"uint32\"/></CLASS>");
  for (int i = 0; i < 3; ++i) {
    cim::Instance instance{"T_Item",
                           {{"Id", cim::Value::Text("uint32", std::to_string(i))},
                            {"Big", cim::Value::Text("uint32", "4294967295")}}};
    ns.AddInstance(instance);
  }
  std::shared_ptr<WbemServicesInterface> services;
  ASSERT_EQ(ConnectTo(*standIn, "\\\\MEM1\\ROOT\\TEST", "mem1\\admin", "secret", services), S_OK);
  std::shared_ptr<WbemEnumeratorInterface> enumerator;
  ASSERT_EQ(services->ExecQuery("WQL", "SELECT * FROM T_Item WHERE Id <> 1", 0, enumerator), S_OK);
  auto objects = All(*enumerator);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(Text(*objects[1], "__RELPATH"), "T_Item.Id=2");
  // Unsigned 32-bit values wrap into VT_I4 as the platform delivers them.
  EXPECT_EQ(Text(*objects[1], "Big"), "-1");
  EXPECT_THROW(ns.LoadCimXml("<CLASS NAME=\"broken\">"), std::runtime_error);
}

TEST(WbemVariantTest, CoercionsOfTheDeliveredTypes) {
  auto text = [](const char* t) {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = t;
    return v;
  };
  auto i4 = [](std::int32_t n) {
    Variant v;
    v.vt = VT_I4;
    v.lVal = n;
    return v;
  };
  Variant null;
  null.vt = VT_NULL;
  struct Case {
    Variant from;
    VARTYPE to;
    HRESULT hr;
    std::uint64_t ui8;
    std::int32_t i4;
  };
  const std::vector<Case> cases = {
      {text("18446744073709551615"), VT_UI8, S_OK, 18446744073709551615ULL, 0},
      {text("18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, 0, 0},
      {text("-1"), VT_UI8, DISP_E_OVERFLOW, 0, 0},
      {text("12abc"), VT_UI8, DISP_E_TYPEMISMATCH, 0, 0},
      {text("-2147483648"), VT_I4, S_OK, 0, -2147483647 - 1},
      {text("2147483648"), VT_I4, DISP_E_OVERFLOW, 0, 0},
      {i4(7), VT_UI8, S_OK, 7, 0},
      {i4(-7), VT_UI8, DISP_E_OVERFLOW, 0, 0},
      {null, VT_I4, DISP_E_TYPEMISMATCH, 0, 0},
      {null, VT_BOOL, DISP_E_TYPEMISMATCH, 0, 0},
  };
  for (const Case& c : cases) {
    Variant v = c.from;
    EXPECT_EQ(VariantChangeType(v, c.to), c.hr) << c.from.bstrVal << " " << c.from.lVal;
    if (c.hr == S_OK && c.to == VT_UI8) {
      EXPECT_EQ(v.ullVal, c.ui8);
    }
    if (c.hr == S_OK && c.to == VT_I4) {
      EXPECT_EQ(v.lVal, c.i4);
    }
    if (c.hr != S_OK) {
      EXPECT_EQ(v.vt, c.from.vt);
    }
  }
  Variant b = text("TRUE");
  ASSERT_EQ(VariantChangeType(b, VT_BOOL), S_OK);
  EXPECT_TRUE(b.boolVal);
}

TEST(WqlTest, LikePatterns) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"CSVFS", "%CSVFS%", true}, {"csvfs", "%CSVFS%", true},
      {"NTFS", "%CSVFS%", false}, {"", "%", true},
      {"abc", "a_c", true},       {"abbc", "a_c", false},
      {"b1", "[a-c]_", true},     {"d1", "[^a-c]1", true},
      {"a1", "[^a-c]1", false},
  };
  for (const auto& [text, pattern, expected] : cases)
    EXPECT_EQ(wql::Like(text, pattern), expected) << text << " " << pattern;
}

}  // namespace
}  // namespace platform
