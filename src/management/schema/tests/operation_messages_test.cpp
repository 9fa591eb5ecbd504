// Requests and responses of the environment, dataset, process, vault,
// configuration and system operations through the real runtime.

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "management/schema/management_service.h"
#include "management/schema/testkit/schema_fixture.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/soap_streams.h"
#include "management/schema/testkit/xml_compare.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace vorm {
namespace operation_messages_test {

using testkit::ReadFromString;
using testkit::XmlDifference;

class OperationMessages : public testkit::SchemaFixture {
 protected:
  // <m:root> with prefixes m (management) and ad (schema) declared.
  static std::string Doc(const std::string& root, const std::string& body) {
    return "<m:" + root +
           " xmlns:m=\"urn:pelmar-management\" xmlns:ad=\"urn:agent-management-data-structures\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
           body + "</m:" + root + ">";
  }
  template <class T>
  std::string WriteResponse(const T& response, const std::string& tag) {
    return Write(response, tag.c_str());
  }
  template <class T>
  int ReadResponse(T* target, const std::string& root, const std::string& body,
                   bool strict = false) {
    target->soap_default(&ctx_);
    return Strictly(strict, Doc(root, body), [&](struct soap* s) {
      return target->soap_get(s, nullptr, nullptr) ? 0 : s->error;
    });
  }
  // Reads a request structure with its generated reader.
  template <class T, class Get>
  int ReadRequest(T* request, Get get, const std::string& root, const std::string& body,
                  bool strict = false) {
    std::string tag = "vorm:" + root;
    return Strictly(strict, Doc(root, body), [&](struct soap* s) {
      return get(s, request, tag.c_str(), nullptr) ? 0 : s->error;
    });
  }
  int Strictly(bool strict, const std::string& xml, const std::function<int(struct soap*)>& read) {
    if (strict) soap_set_imode(&ctx_, SOAP_XML_STRICT);
    int error = ReadFromString(&ctx_, xml, read);
    soap_clr_imode(&ctx_, SOAP_XML_STRICT);
    return error;
  }
  // Local names of the root's children, in document order.
  static std::vector<std::string> ChildNames(const std::string& xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    std::vector<std::string> names;
    for (pugi::xml_node child : doc.document_element().children()) {
      if (child.type() != pugi::node_element) continue;
      std::string name = child.name();
      names.push_back(name.substr(name.find(':') + 1));
    }
    return names;
  }
  static std::vector<std::string> Texts(const std::string& xml, const std::string& local) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    std::vector<std::string> texts;
    for (pugi::xml_node child : doc.document_element().children()) {
      if (child.type() != pugi::node_element) continue;
      std::string name = child.name();
      if (name.substr(name.find(':') + 1) == local) texts.push_back(child.text().get());
    }
    return texts;
  }
};

using Names = std::vector<std::string>;

agentdata__Node NodeNamed(struct soap* soap, const std::string& name) {
  agentdata__Node node;
  node.soap_default(soap);
  node.nodeId = name;
  return node;
}

// Repeated members: one element per item, nothing when empty, runs appended in
// document order, the 1..n rule only in strict reading.
TEST_F(OperationMessages, SequencesWriteOneElementPerItemAndReadEveryRun) {
  vorm__getNodeListResponse none;
  none.soap_default(&ctx_);
  EXPECT_EQ(ChildNames(WriteResponse(none, "vorm:getNodeListResponse")), Names{"result"});

  vorm__getNodeListResponse three;
  three.soap_default(&ctx_);
  for (const char* name : {"n1", "n2", "n3"}) three.nodes.push_back(NodeNamed(&ctx_, name));
  std::string written = WriteResponse(three, "vorm:getNodeListResponse");
  EXPECT_EQ(ChildNames(written), (Names{"result", "nodes", "nodes", "nodes"}));
  vorm__getNodeListResponse back;
  ASSERT_EQ(
      Strictly(false, written,
               [&](struct soap* s) { return back.soap_get(s, nullptr, nullptr) ? 0 : s->error; }),
      0);
  ASSERT_EQ(back.nodes.size(), 3u);
  EXPECT_EQ(back.nodes[2].nodeId, "n3");

  struct Case {
    const char* name;
    const char* root;
    std::string body;
    bool strict;
    int error;
    size_t items;
  } cases[] = {
      {"nodes split by the result", "getNodeListResponse",
       "<m:nodes><ad:nodeId>a</ad:nodeId></m:nodes><m:result><ad:status>0</ad:status></m:result>"
       "<m:nodes><ad:nodeId>b</ad:nodeId></m:nodes>",
       false, 0, 2},
      {"machines missing, lenient", "getVirtualMachinesListResponse",
       "<m:result><ad:status>0</ad:status></m:result>", false, 0, 0},
      {"machines missing, strict", "getVirtualMachinesListResponse",
       "<m:result><ad:status>0</ad:status></m:result>", true, SOAP_OCCURS, 0},
      {"volumes missing, lenient", "getVolumeListResponse",
       "<m:result><ad:status>0</ad:status></m:result>", false, 0, 0},
      {"volumes missing, strict", "getVolumeListResponse",
       "<m:result><ad:status>0</ad:status></m:result>", true, 0, 0},
      {"features missing, strict", "vaultSupportedFeaturesResponse",
       "<m:result><ad:status>0</ad:status></m:result>", true, SOAP_OCCURS, 0},
      {"versions missing, strict", "setAPIVersionsResponse",
       "<m:result><ad:status>0</ad:status></m:result>", true, SOAP_OCCURS, 0},
      {"datasets missing, strict", "loadDatasetListResponse",
       "<m:result><ad:status>0</ad:status></m:result><m:signature>s</m:signature>", true,
       SOAP_OCCURS, 0},
      {"datasets missing, lenient", "loadDatasetListResponse", "<m:signature>s</m:signature>",
       false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = c.root;
    size_t items = 99;
    int error = -1;
    if (root == "getNodeListResponse") {
      vorm__getNodeListResponse r;
      error = ReadResponse(&r, root, c.body, c.strict);
      items = r.nodes.size();
      if (error == 0 && items == 2) {
        EXPECT_EQ(r.nodes[0].nodeId + r.nodes[1].nodeId, "ab");
      }
    } else if (root == "getVirtualMachinesListResponse") {
      vorm__getVirtualMachinesListResponse r;
      error = ReadResponse(&r, root, c.body, c.strict);
      items = r.virtualMachines.size();
    } else if (root == "getVolumeListResponse") {
      vorm__getVolumeListResponse r;
      error = ReadResponse(&r, root, c.body, c.strict);
      items = r.volumes.size();
    } else if (root == "vaultSupportedFeaturesResponse") {
      vorm__vaultSupportedFeaturesResponse r;
      error = ReadResponse(&r, root, c.body, c.strict);
      items = r.features.size();
    } else if (root == "setAPIVersionsResponse") {
      vorm__setAPIVersionsResponse r;
      error = ReadResponse(&r, root, c.body, c.strict);
      items = r.versions.size();
    } else {
      vorm__loadDatasetListResponse r;
      error = ReadResponse(&r, root, c.body, c.strict);
      items = r.datasets.size();
    }
    EXPECT_EQ(error, c.error);
    if (error == 0) {
      EXPECT_EQ(items, c.items);
    }
  }
}

TEST_F(OperationMessages, RecoverCoordinatorCollectsInterleavedRuns) {
  const std::string body =
      "<m:jobs/><m:environments><ad:name>first</ad:name></m:environments>"
      "<m:configuration/><m:vaults/><m:jobs/><m:privateData/>"
      "<m:environments><ad:name>second</ad:name></m:environments>";
  vorm__recoverCoordinator request;
  soap_default_vorm__recoverCoordinator(&ctx_, &request);
  ASSERT_EQ(ReadRequest(&request, soap_get_vorm__recoverCoordinator, "recoverCoordinator", body),
            0);
  ASSERT_EQ(request.environments.size(), 2u);
  EXPECT_EQ(request.environments[0].name, "first");
  EXPECT_EQ(request.environments[1].name, "second");
  EXPECT_EQ(request.jobs.size(), 2u);
  EXPECT_EQ(request.vaults.size(), 1u);
}

// Complete members (documents with every element of their class, from an
// independent generator working on the emitted schema) in interleaved runs:
// the request reads in strict mode, and lacks each member when it is left out.
TEST_F(OperationMessages, RecoverCoordinatorWithCompleteMembersReadsStrictly) {
  platform::testing::TempFolder folder;
  testkit::ShellOutput(
      "/usr/bin/python3 " OSTRAVEL_SOURCE_DIR "/tests/peers/schema_instances.py make " +
      std::string(OSTRAVEL_SOAP_GENERATED_DIR) + "/agentdata.xsd " + folder.path());
  // <a:Type ...>body</a:Type> becomes <m:member ...>body</m:member>.
  auto member = [&](const std::string& member, const std::string& type) {
    std::string doc = platform::testing::Slurp(folder / (type + ".xml"));
    EXPECT_EQ(doc.rfind("<a:" + type, 0), 0u) << type;
    const std::string close = "</a:" + type + ">";
    doc.replace(doc.size() - close.size(), close.size(), "</m:" + member + ">");
    return doc.replace(0, 3 + type.size(), "<m:" + member);
  };
  std::string second = member("environments", "EnvironmentRegistration");
  second.replace(second.find("<a:name>s &amp; t<"), 18, "<a:name>second<");
  const std::vector<std::pair<std::string, std::string>> runs = {
      {"jobs", member("jobs", "JobConfig")},
      {"environments", member("environments", "EnvironmentRegistration")},
      {"configuration", member("configuration", "CoordinatorConfiguration")},
      {"vaults", member("vaults", "VaultSettings")},
      {"privateData", member("privateData", "CustomObject")},
      {"environments", second}};
  auto read = [&](const std::string& without, vorm__recoverCoordinator* request) {
    std::string body;
    for (const auto& [name, xml] : runs)
      if (name != without) body += xml;
    soap_default_vorm__recoverCoordinator(&ctx_, request);
    return ReadRequest(request, soap_get_vorm__recoverCoordinator, "recoverCoordinator", body,
                       true);
  };
  vorm__recoverCoordinator request;
  ASSERT_EQ(read("", &request), 0);
  ASSERT_EQ(request.environments.size(), 2u);
  EXPECT_EQ(request.environments[0].name, "s & t");
  EXPECT_EQ(request.environments[1].name, "second");
  EXPECT_EQ(request.jobs.size(), 1u);
  EXPECT_EQ(request.vaults.size(), 1u);
  EXPECT_EQ(request.privateData.objectId, "s");
  for (const char* missing : {"jobs", "environments", "configuration", "vaults", "privateData"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(read(missing, &request), SOAP_OCCURS);
  }
}

// Element names that look alike: each reader knows only its own.
TEST_F(OperationMessages, LookAlikeElementNamesStayApart) {
  struct Case {
    const char* name;
    std::string root, body;
    bool strict;
    int error;
    std::string expected;  // the value the reader got, "" when skipped
  } cases[] = {
      {"getNode, its own names", "getNode",
       "<m:node-id>n</m:node-id><m:environment-id>e</m:environment-id>", true, 0, "e/n"},
      {"getNode, camel case skipped", "getNode",
       "<m:environmentId>e</m:environmentId><m:node-id>n</m:node-id>", false, 0, "/n"},
      {"getNode, camel case strict", "getNode",
       "<m:environmentId>e</m:environmentId><m:node-id>n</m:node-id>", true, SOAP_TAG_MISMATCH, ""},
      {"getNodeList, camel case strict", "getNodeList", "<m:environmentId>e</m:environmentId>",
       true, SOAP_TAG_MISMATCH, ""},
      {"getVolumeList, its own name", "getVolumeList", "<m:environmentId>e</m:environmentId>", true,
       0, "e"},
      {"getVolumeList, hyphen skipped", "getVolumeList", "<m:environment-id>e</m:environment-id>",
       false, 0, ""},
      {"virtual machines, hyphen skipped", "getVirtualMachinesList",
       "<m:filter-params><ad:entries><ad:field>jobId</ad:field></ad:entries></m:filter-params>",
       false, 0, "0"},
      {"virtual machines, own name", "getVirtualMachinesList",
       "<m:filterParams><ad:entries><ad:field>jobId</ad:field></ad:entries></m:filterParams>",
       false, 0, "1"},
      {"restorable, camel case skipped", "getRestorableVirtualMachinesList",
       "<m:filterParams><ad:entries><ad:field>computerId</ad:field></ad:entries></m:filterParams>",
       false, 0, "0"},
      {"restorable, camel case strict", "getRestorableVirtualMachinesList",
       "<m:filterParams><ad:entries><ad:field>computerId</ad:field></ad:entries></m:filterParams>",
       true, SOAP_TAG_MISMATCH, ""},
      {"restorable, own name", "getRestorableVirtualMachinesList",
       "<m:filter-params><ad:entries><ad:field>computerId</ad:field></ad:entries></"
       "m:filter-params>",
       false, 0, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    int error = -1;
    if (c.root == "getNode") {
      vorm__getNode r;
      soap_default_vorm__getNode(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__getNode, c.root, c.body, c.strict);
      got = r.environment_id + "/" + r.node_id;
    } else if (c.root == "getNodeList") {
      vorm__getNodeList r;
      soap_default_vorm__getNodeList(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__getNodeList, c.root, c.body, c.strict);
      got = r.environment_id;
    } else if (c.root == "getVolumeList") {
      vorm__getVolumeList r;
      soap_default_vorm__getVolumeList(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__getVolumeList, c.root, c.body, c.strict);
      got = r.environmentId;
    } else if (c.root == "getVirtualMachinesList") {
      vorm__getVirtualMachinesList r;
      soap_default_vorm__getVirtualMachinesList(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__getVirtualMachinesList, c.root, c.body, c.strict);
      got = std::to_string(r.filterParams.entries.size());
    } else {
      vorm__getRestorableVirtualMachinesList r;
      soap_default_vorm__getRestorableVirtualMachinesList(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__getRestorableVirtualMachinesList, c.root, c.body,
                          c.strict);
      got = std::to_string(r.filter_params.entries.size());
    }
    EXPECT_EQ(error, c.error);
    if (error == 0) {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// Single members of occurrence 0..1 are always written; the registration
// answer has its own capitalised element.
TEST_F(OperationMessages, OptionalSingleMembersAreAlwaysWritten) {
  vorm__RegisterEnvironmentResponse registered;
  registered.soap_default(&ctx_);
  vorm__getNodeResponse node;
  node.soap_default(&ctx_);
  vorm__CheckForUpdateResponse update;
  update.soap_default(&ctx_);
  vorm__creatrIvavuResponse created;
  created.soap_default(&ctx_);
  vorm__loadPelmarConfigurationResponse pelmar;
  pelmar.soap_default(&ctx_);
  vorm__saveDatasetResponse savedDataset;
  savedDataset.soap_default(&ctx_);
  vorm__loadCompositeProcessResponse composite;
  composite.soap_default(&ctx_);
  vorm__startProcessResponse started;
  started.soap_default(&ctx_);
  vorm__saveAgentConfigurationResponse savedAgent;
  savedAgent.soap_default(&ctx_);
  struct Case {
    std::string written;
    Names children;
  } cases[] = {
      {WriteResponse(registered, "vorm:RegisterEnvironmentResponse"), {"result", "environment"}},
      {WriteResponse(node, "vorm:getNodeResponse"), {"result", "node"}},
      {WriteResponse(update, "vorm:CheckForUpdateResponse"),
       {"result", "is-available", "update-summary"}},
      {WriteResponse(created, "vorm:creatrIvavuResponse"),
       {"result", "vaultComputerId", "signature"}},
      {WriteResponse(pelmar, "vorm:loadPelmarConfigurationResponse"),
       {"result", "config", "signature"}},
      {WriteResponse(savedDataset, "vorm:saveDatasetResponse"), {"result", "signature", "id"}},
      {WriteResponse(composite, "vorm:loadCompositeProcessResponse"), {"result", "process"}},
      {WriteResponse(started, "vorm:startProcessResponse"), {"result", "processId"}},
      {WriteResponse(savedAgent, "vorm:saveAgentConfigurationResponse"), {"result", "signature"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(ChildNames(c.written), c.children);
    EXPECT_EQ(c.written.find("xsi:type"), std::string::npos);
  }
  EXPECT_EQ(Texts(cases[2].written, "is-available"), Names{"false"});
  EXPECT_EQ(Texts(cases[3].written, "vaultComputerId"), Names{""});
  EXPECT_EQ(Texts(cases[7].written, "processId"), Names{"0"});
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(cases[0].written.c_str()));
  EXPECT_EQ(std::string(doc.document_element().name()), "vorm:RegisterEnvironmentResponse");
}

// Which response members strict reading requires.
TEST_F(OperationMessages, StrictResponseReadingRequiresOnlyRequiredMembers) {
  const std::string result = "<m:result><ad:status>0</ad:status></m:result>";
  struct Case {
    const char* name;
    std::string root, body;
    int error;
  } cases[] = {
      {"pelmar without config", "loadPelmarConfigurationResponse",
       result + "<m:signature>s</m:signature>", 0},
      {"pelmar without signature", "loadPelmarConfigurationResponse", result, SOAP_OCCURS},
      {"operator without action", "getOperatorActionResponse", result, SOAP_OCCURS},
      {"progress without progress", "loadProgressResponse", result, 0},
      {"update without is-available", "CheckForUpdateResponse", result, SOAP_OCCURS},
      {"agent path without path", "AgentPathResponse", result, SOAP_OCCURS},
      {"start process without id", "startProcessResponse", result, SOAP_OCCURS},
      {"created vault without strings", "creatrIvavuResponse", result, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int error = -1;
    if (c.root == "loadPelmarConfigurationResponse") {
      vorm__loadPelmarConfigurationResponse r;
      error = ReadResponse(&r, c.root, c.body, true);
    } else if (c.root == "getOperatorActionResponse") {
      vorm__getOperatorActionResponse r;
      error = ReadResponse(&r, c.root, c.body, true);
    } else if (c.root == "loadProgressResponse") {
      vorm__loadProgressResponse r;
      error = ReadResponse(&r, c.root, c.body, true);
    } else if (c.root == "CheckForUpdateResponse") {
      vorm__CheckForUpdateResponse r;
      error = ReadResponse(&r, c.root, c.body, true);
    } else if (c.root == "AgentPathResponse") {
      vorm__AgentPathResponse r;
      error = ReadResponse(&r, c.root, c.body, true);
    } else if (c.root == "startProcessResponse") {
      vorm__startProcessResponse r;
      error = ReadResponse(&r, c.root, c.body, true);
    } else {
      vorm__creatrIvavuResponse r;
      error = ReadResponse(&r, c.root, c.body, true);
    }
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(OperationMessages, CreateVirtualServerKeysAreOmittedNilOrExactBytes) {
  vorm__createVirtualServerResponse empty;
  empty.soap_default(&ctx_);
  EXPECT_EQ(ChildNames(WriteResponse(empty, "vorm:createVirtualServerResponse")),
            (Names{"result", "systemInfo"}));

  soap_set_omode(&ctx_, SOAP_XML_NIL);
  std::string nil = WriteResponse(empty, "vorm:createVirtualServerResponse");
  soap_clr_omode(&ctx_, SOAP_XML_NIL);
  EXPECT_EQ(ChildNames(nil), (Names{"result", "certificate", "authKey", "systemInfo"}));
  pugi::xml_document nilDoc;
  ASSERT_TRUE(nilDoc.load_string(nil.c_str()));
  for (const char* name : {"vorm:certificate", "vorm:authKey"})
    EXPECT_STREQ(nilDoc.document_element().child(name).attribute("xsi:nil").value(), "true")
        << name;

  vorm__createVirtualServerResponse keyed;
  keyed.soap_default(&ctx_);
  keyed.authKey = soap_new_xsd__base64Binary(&ctx_);
  keyed.authKey->__size = 32;
  keyed.authKey->__ptr = static_cast<unsigned char*>(soap_malloc(&ctx_, 32));
  ASSERT_EQ(RAND_bytes(keyed.authKey->__ptr, 32), 1);
  std::string written = WriteResponse(keyed, "vorm:createVirtualServerResponse");
  EXPECT_EQ(ChildNames(written), (Names{"result", "authKey", "systemInfo"}));
  std::string text = Texts(written, "authKey").at(0);
  std::string hex = testkit::ShellOutput("printf '%s' '" + text +
                                         "' | base64 -d | od -An -tx1 -v | tr -d ' \\n'");
  std::string expectedHex;
  for (int i = 0; i < 32; ++i) {
    char two[3];
    snprintf(two, sizeof two, "%02x", keyed.authKey->__ptr[i]);
    expectedHex += two;
  }
  EXPECT_EQ(hex, expectedHex);

  vorm__createVirtualServerResponse back;
  ASSERT_EQ(
      Strictly(false, written,
               [&](struct soap* s) { return back.soap_get(s, nullptr, nullptr) ? 0 : s->error; }),
      0);
  ASSERT_NE(back.authKey, nullptr);
  ASSERT_EQ(back.authKey->__size, 32);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.authKey->__ptr), 32),
            std::string(reinterpret_cast<char*>(keyed.authKey->__ptr), 32));

  vorm__createVirtualServerResponse nilRead;
  EXPECT_EQ(
      ReadResponse(&nilRead, "createVirtualServerResponse",
                   "<m:result><ad:status>0</ad:status></m:result><m:certificate xsi:nil=\"true\"/>",
                   true),
      0);
  EXPECT_TRUE(nilRead.certificate == nullptr || nilRead.certificate->__size == 0);
}

// Request members in any order, defaults when missing, strict refusals.
TEST_F(OperationMessages, RequestReadersTakeAnyOrderAndRefuseOnlyInStrictMode) {
  struct Case {
    const char* name;
    std::string root, body;
    bool strict;
    int error;
    std::string expected;
  } cases[] = {
      {"force true", "deleteDataset", "<m:force>true</m:force><m:id>d</m:id>", true, 0, "d/1"},
      {"force false", "deleteDataset", "<m:id>d</m:id><m:force>false</m:force>", true, 0, "d/0"},
      {"force 1", "deleteDataset", "<m:id>d</m:id><m:force>1</m:force>", false, 0, "d/1"},
      {"force 0", "deleteDataset", "<m:id>d</m:id><m:force>0</m:force>", false, 0, "d/0"},
      {"force spaced", "deleteDataset", "<m:id>d</m:id><m:force> 1 </m:force>", false, 0, "d/1"},
      {"force yes", "deleteDataset", "<m:id>d</m:id><m:force>yes</m:force>", false, SOAP_TYPE, ""},
      {"force 2", "deleteDataset", "<m:id>d</m:id><m:force>2</m:force>", false, SOAP_TYPE, ""},
      {"force empty", "deleteDataset", "<m:id>d</m:id><m:force></m:force>", false, SOAP_TYPE, ""},
      {"force missing", "deleteDataset", "<m:id>d</m:id>", false, 0, "d/0"},
      {"force missing, strict", "deleteDataset", "<m:id>d</m:id>", true, SOAP_OCCURS, ""},
      {"parameters around the call type", "forceNotify",
       "<m:parameters>a</m:parameters><m:callType>c</m:callType><m:parameters>b</m:parameters>",
       true, 0, "c:a,b,"},
      {"no parameters", "forceNotify", "<m:callType>c</m:callType>", false, 0, "c:"},
      {"no parameters, strict", "forceNotify", "<m:callType>c</m:callType>", true, SOAP_OCCURS, ""},
      {"signature first", "savePelmarConfiguration", "<m:signature>s</m:signature><m:agentConfig/>",
       false, 0, "s"},
      {"no signature", "savePelmarConfiguration", "<m:agentConfig/>", false, 0, ""},
      {"path without job", "AgentPath", "<m:type>LOG</m:type>", false, 0, "LOG/"},
      {"path without job, strict", "AgentPath", "<m:type>LOG</m:type>", true, SOAP_OCCURS, ""},
      {"job id first", "downloadJobForComputer",
       "<m:jobId>j</m:jobId><m:computer/><m:vaultComputerId>v</m:vaultComputerId>", false, 0,
       "v/j"},
      {"no job id", "downloadJobForComputer",
       "<m:vaultComputerId>v</m:vaultComputerId><m:computer/>", false, 0, "v/"},
      {"signature between datasets", "saveDatasetList",
       "<m:datasets><ad:info><ad:name>x</ad:name><ad:lastUpdated>2024-01-02T03:04:05.00+00:00</"
       "ad:lastUpdated></ad:info></m:datasets><m:signature>s</"
       "m:signature>"
       "<m:datasets><ad:info><ad:name>y</ad:name><ad:lastUpdated>2024-01-02T03:04:05.00+00:00</"
       "ad:lastUpdated></ad:info></m:datasets>",
       false, 0, "x,y,/s"},
      {"upgrade with a child", "startAdHocAutoUpgrade", "<m:now/>", false, 0, "-"},
      {"upgrade with a child, strict", "startAdHocAutoUpgrade", "<m:now/>", true, SOAP_TAG_MISMATCH,
       ""},
      {"operator action reversed", "setOperatorAction",
       "<m:action>YES_TO_ALL</m:action><m:requestId>4294967295</m:requestId><m:processId>-7</"
       "m:processId>",
       true, 0, "-7/4294967295/YES_TO_ALL"},
      {"second process id", "setOperatorAction",
       "<m:processId>1</m:processId><m:requestId>2</m:requestId><m:action>a</"
       "m:action><m:processId>3</m:processId>",
       false, 0, "1/2/a"},
      {"second process id, strict", "setOperatorAction",
       "<m:processId>1</m:processId><m:requestId>2</m:requestId><m:action>a</"
       "m:action><m:processId>3</m:processId>",
       true, SOAP_TAG_MISMATCH, ""},
      {"plan missing", "saveBackupPlan",
       "<m:backupPlanId>p</m:backupPlanId><m:environmentId>e</m:environmentId>", false, 0, "e/p"},
      {"plan missing, strict", "saveBackupPlan",
       "<m:backupPlanId>p</m:backupPlanId><m:environmentId>e</m:environmentId>", true, SOAP_OCCURS,
       ""},
      {"vault list with children", "loadVaults", "<m:vault/><m:x>1</m:x>", false, 0, "-"},
      {"vault list with children, strict", "loadVaults", "<m:vault/>", true, SOAP_TAG_MISMATCH, ""},
      {"environment list with a child, strict", "getEnvironmentList", "<m:id>1</m:id>", true,
       SOAP_TAG_MISMATCH, ""},
      {"restore without computer", "restorrIvavu", "<m:vault/>", false, 0, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    int error = -1;
    if (c.root == "deleteDataset") {
      vorm__deleteDataset r;
      soap_default_vorm__deleteDataset(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__deleteDataset, c.root, c.body, c.strict);
      got = r.id + "/" + (r.force ? "1" : "0");
    } else if (c.root == "forceNotify") {
      vorm__forceNotify r;
      soap_default_vorm__forceNotify(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__forceNotify, c.root, c.body, c.strict);
      got = r.callType + ":";
      for (const std::string& p : r.parameters) got += p + ",";
    } else if (c.root == "savePelmarConfiguration") {
      vorm__savePelmarConfiguration r;
      soap_default_vorm__savePelmarConfiguration(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__savePelmarConfiguration, c.root, c.body, c.strict);
      got = r.signature;
    } else if (c.root == "AgentPath") {
      vorm__AgentPath r;
      soap_default_vorm__AgentPath(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__AgentPath, c.root, c.body, c.strict);
      got = r.type + "/" + r.job;
    } else if (c.root == "downloadJobForComputer") {
      vorm__downloadJobForComputer r;
      soap_default_vorm__downloadJobForComputer(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__downloadJobForComputer, c.root, c.body, c.strict);
      got = r.vaultComputerId + "/" + r.jobId;
    } else if (c.root == "saveDatasetList") {
      vorm__saveDatasetList r;
      soap_default_vorm__saveDatasetList(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__saveDatasetList, c.root, c.body, c.strict);
      for (const agentdata__Dataset& d : r.datasets) got += d.info.name + ",";
      got += "/" + r.signature;
    } else if (c.root == "startAdHocAutoUpgrade") {
      vorm__startAdHocAutoUpgrade r;
      soap_default_vorm__startAdHocAutoUpgrade(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__startAdHocAutoUpgrade, c.root, c.body, c.strict);
      got = "-";
    } else if (c.root == "saveBackupPlan") {
      vorm__saveBackupPlan r;
      soap_default_vorm__saveBackupPlan(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__saveBackupPlan, c.root, c.body, c.strict);
      got = r.environmentId + "/" + r.backupPlanId;
    } else if (c.root == "loadVaults") {
      vorm__loadVaults r;
      soap_default_vorm__loadVaults(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__loadVaults, c.root, c.body, c.strict);
      got = "-";
    } else if (c.root == "getEnvironmentList") {
      vorm__getEnvironmentList r;
      soap_default_vorm__getEnvironmentList(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__getEnvironmentList, c.root, c.body, c.strict);
      got = "-";
    } else if (c.root == "restorrIvavu") {
      vorm__restorrIvavu r;
      soap_default_vorm__restorrIvavu(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__restorrIvavu, c.root, c.body, c.strict);
      got = r.computer.computerId.empty() ? "-" : r.computer.computerId;
    } else {
      vorm__setOperatorAction r;
      soap_default_vorm__setOperatorAction(&ctx_, &r);
      error = ReadRequest(&r, soap_get_vorm__setOperatorAction, c.root, c.body, c.strict);
      got = std::to_string(r.processId) + "/" + std::to_string(r.requestId) + "/" + r.action;
    }
    EXPECT_EQ(error, c.error);
    if (error == 0) {
      EXPECT_EQ(got, c.expected);
    }
  }
}

}  // namespace operation_messages_test
}  // namespace vorm
