// Job options, job status, virtual machines, job configuration and vault
// settings through the real runtime.

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "csl/v_error.h"
#include "formats/task_data.h"
#include "management/schema/job_config_operations.h"
#include "management/schema/testkit/schema_fixture.h"
#include "management/schema/testkit/scoped_hooks.h"
#include "management/schema/testkit/soap_streams.h"
#include "management/schema/testkit/xml_compare.h"
#include "soapH.h"

namespace vorm {
namespace {

class JobSchema : public testkit::SchemaFixture {
 protected:
  // Writes and keeps what the context held right after the element: the end
  // of sending clears the error.
  struct Faulted {
    std::string xml;
    int error = 0;
    std::string faultString;
  };
  template <class T>
  Faulted WriteKeepingFault(const T& object) {
    Faulted outcome;
    object.soap_serialize(&ctx_);
    outcome.xml = testkit::WriteToString(&ctx_, [&](struct soap* s) {
                    int result = object.soap_out(s, "agentdata:Object", -1, "");
                    outcome.error = s->error;
                    const char** text = soap_faultstring(s);
                    if (text && *text) outcome.faultString = *text;
                    return result;
                  }).text;
    return outcome;
  }
};

constexpr const char* kRequiredRestore =
    "<ad:safesetId>4294967295</ad:safesetId><ad:source>S</ad:source><ad:disablePrescan>false</"
    "ad:disablePrescan>";

TEST_F(JobSchema, EncryptionMethodTextsBecomeCodesAndTheCodeIsWhatIsWrittenBack) {
  struct Case {
    const char* method;  // nullptr: no element
    int code;
    const char* written;
  } cases[] = {
      {"AES256", 1, "AES256"},  {"aEs", 7, "AES"},   {"Blowfish128", 6, "BLOWFISH128"},
      {"rot13", 10, "UNKNOWN"}, {"", 10, "UNKNOWN"}, {nullptr, 10, "UNKNOWN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method ? c.method : "(absent)");
    agentdata__JobEncryption encryption;
    std::string body = "<ad:passwordChanged>false</ad:passwordChanged>";
    if (c.method) body = "<ad:method>" + std::string(c.method) + "</ad:method>" + body;
    ASSERT_EQ(Read(&encryption, "JobEncryption", body, true), 0);
    EXPECT_EQ(encryption.methodCode, c.code);
    EXPECT_EQ(Children(Write(encryption), "method"), std::vector<std::string>{c.written});
  }
  agentdata__JobEncryption stale;
  stale.method = "NONE";
  stale.methodCode = 4;
  EXPECT_EQ(Children(Write(stale), "method"), std::vector<std::string>{"BLOWFISH56"});
}

TEST_F(JobSchema, RestoreOptionsKeepTheFullSafesetIdAndTheirExistingFileAction) {
  struct Case {
    const char* action;
    int code;
    const char* written;
  } cases[] = {{nullptr, 6, "UNSET"},
               {"sKiP_InCoMiNg", 2, "SKIP_INCOMING"},
               {"unset", 6, "UNSET"},
               {"x", 6, "UNSET"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action ? c.action : "(absent)");
    agentdata__RestoreOptions options;
    std::string body = kRequiredRestore;
    if (c.action)
      body += "<ad:existingFileAction>" + std::string(c.action) + "</ad:existingFileAction>";
    ASSERT_EQ(Read(&options, "RestoreOptions", body, true), 0);
    EXPECT_EQ(options.safesetId, 4294967295u);
    EXPECT_EQ(options.existingFileActionCode, c.code);
    const std::string xml = Write(options);
    EXPECT_EQ(Children(xml, "existingFileAction"), std::vector<std::string>{c.written});
    EXPECT_EQ(Children(xml, "safesetId"), std::vector<std::string>{"4294967295"});
  }
}

TEST_F(JobSchema, PointerMembersAreWrittenOnlyWhenSetAndReadIntoTheContext) {
  agentdata__RestoreOptions restore;
  ASSERT_EQ(Read(&restore, "RestoreOptions", kRequiredRestore), 0);
  EXPECT_EQ(restore.logSettings, nullptr);
  std::string xml = Write(restore);
  EXPECT_EQ(xml.find("logSettings"), std::string::npos) << xml;

  agentdata__BackupOptions backup;
  ASSERT_EQ(Read(&backup, "BackupOptions", "<ad:disablePrescan>true</ad:disablePrescan>", true), 0);
  EXPECT_EQ(backup.processing, nullptr);
  EXPECT_EQ(Write(backup).find("processing"), std::string::npos);

  // Nil leaves the pointer null; content makes an object owned by the context.
  agentdata__RestoreOptions nil;
  ASSERT_EQ(Read(&nil, "RestoreOptions",
                 std::string(kRequiredRestore) + "<ad:logSettings xsi:nil=\"true\"/>"),
            0);
  EXPECT_EQ(nil.logSettings, nullptr);
  agentdata__RestoreOptions withLog;
  ASSERT_EQ(Read(&withLog, "RestoreOptions",
                 std::string(kRequiredRestore) +
                     "<ad:logSettings><ad:createLog>true</ad:createLog><ad:level>summary</ad:level>"
                     "<ad:format>text</ad:format><ad:purgeExpiredOnly>true</ad:purgeExpiredOnly>"
                     "<ad:maxLogCopies>7</ad:maxLogCopies></ad:logSettings>"),
            0);
  ASSERT_NE(withLog.logSettings, nullptr);
  EXPECT_EQ(withLog.logSettings->maxLogCopies, 7);
  EXPECT_EQ(withLog.logSettings->soap, &ctx_);
  EXPECT_EQ(Children(Write(withLog), "logSettings").size(), 1u);
}

TEST_F(JobSchema, TapeSettingsRequireTheirSwitchesOnlyInStrictMode) {
  const std::string body =
      "<ad:operatorAssisted>true</ad:operatorAssisted><ad:ignoreLabel>0</ad:ignoreLabel>"
      "<ad:initializeTape>1</ad:initializeTape><ad:unloadAfterCompletion>false</"
      "ad:unloadAfterCompletion>"
      "<ad:useNewTape>true</ad:useNewTape>";
  agentdata__JobTapeSettings lenient;
  ASSERT_EQ(Read(&lenient, "JobTapeSettings", body), 0);
  EXPECT_FALSE(lenient.useEOD);
  EXPECT_TRUE(lenient.useNewTape);
  agentdata__JobTapeSettings strict;
  EXPECT_EQ(Read(&strict, "JobTapeSettings", body, true), SOAP_OCCURS);
}

// ---- job status -------------------------------------------------------------

constexpr const char* kStatusBody =
    "<ad:jobId>J1</ad:jobId><ad:type>rEsToRe</ad:type><ad:result>completed_with_warnings</"
    "ad:result>"
    "<ad:dateTime>2026-03-04T05:06:07.08-02:30</ad:dateTime><ad:errors>2</ad:errors>"
    "<ad:warnings>3</ad:warnings><ad:logFile>L</ad:logFile>";

TEST_F(JobSchema, JobStatusDatesAlwaysExistAfterReadingAndTheirAbsenceIsAFaultOnWriting) {
  struct Case {
    const char* dateTime;
    const char* written;
  } cases[] = {
      {"2026-03-04T05:06:07.08-02:30", "2026-03-04T05:06:07.08-02:30"},
      {"", "0000-00-00T00:00:00.00+00:00"},
      {"yesterday", "0000-00-00T00:00:00.00+00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dateTime);
    agentdata__JobStatus status;
    ASSERT_EQ(
        Read(&status, "JobStatus",
             "<ad:jobId>J</ad:jobId><ad:type>backup</ad:type><ad:result>failed</"
             "ad:result><ad:dateTime>" +
                 std::string(c.dateTime) +
                 "</ad:dateTime><ad:errors>0</ad:errors><ad:warnings>0</ad:warnings><ad:logFile/>",
             true),
        0);
    ASSERT_TRUE(status.dateTimeValue.has_value());
    const Faulted out = WriteKeepingFault(status);
    EXPECT_EQ(Children(out.xml, "dateTime"), std::vector<std::string>{c.written});
    EXPECT_EQ(out.error, 0);
  }

  agentdata__JobStatus unset;
  unset.dateTime = "kept";
  const Faulted out = WriteKeepingFault(unset);
  EXPECT_EQ(Children(out.xml, "dateTime"), std::vector<std::string>{"kept"});
  EXPECT_EQ(Children(out.xml, "type"), std::vector<std::string>{"UNKNOWN"});
  EXPECT_EQ(out.faultString, "JobStatus::dateTime cannot be empty");
  ctx_.error = SOAP_OK;
  EXPECT_EQ(unset.set(&ctx_), 0);
  EXPECT_EQ(ctx_.error, SOAP_FAULT);
}

TEST_F(JobSchema, JobStatusCopiesDeriveCodesAndDateFromTheTexts) {
  agentdata__JobStatus read;
  ASSERT_EQ(Read(&read, "JobStatus", kStatusBody, true), 0);
  EXPECT_EQ(read.typeCode, 1);
  EXPECT_EQ(read.resultCode, 12);
  read.typeCode = 0;  // the text still says restore
  read.agentInfo = reinterpret_cast<AgentInfo*>(&read);

  agentdata__JobStatus assigned;
  assigned = read;
  agentdata__JobStatus constructed(read);
  for (const agentdata__JobStatus* copy : {&assigned, &constructed}) {
    EXPECT_EQ(copy->typeCode, 1);
    EXPECT_EQ(copy->resultCode, 12);
    ASSERT_TRUE(copy->dateTimeValue.has_value());
    EXPECT_EQ(copy->dateTimeValue->Value().minute, 6);
    EXPECT_EQ(copy->agentInfo, nullptr);
    EXPECT_EQ(copy->soap, nullptr);
    EXPECT_EQ(copy->logFile, "L");
  }
  EXPECT_EQ(Children(Write(assigned), "dateTime"),
            std::vector<std::string>{"2026-03-04T05:06:07.08-02:30"});
}

TEST_F(JobSchema, VirtualMachinesAlwaysWriteTheirNestedObjectsAndOnlyRestorableOnesNeedJobs) {
  agentdata__VirtualMachine machine;
  const Faulted out = WriteKeepingFault(machine);
  EXPECT_EQ(Children(out.xml, "guestInfo").size(), 1u);
  EXPECT_EQ(Children(out.xml, "backupStatus").size(), 1u);
  EXPECT_EQ(out.faultString, "JobStatus::dateTime cannot be empty");  // its status has no time

  const std::string machineBody =
      "<ad:virtualMachineId>V</ad:virtualMachineId><ad:name>N</ad:name><ad:size>9000000000</"
      "ad:size>"
      "<ad:parentEnvironmentId>P</ad:parentEnvironmentId>";
  agentdata__VirtualMachine strictMachine;
  ASSERT_EQ(Read(&strictMachine, "VirtualMachine", machineBody, true), 0);
  EXPECT_EQ(strictMachine.size, 9000000000LL);

  const std::string restorableBody =
      "<ad:virtualMachineId>V</ad:virtualMachineId><ad:name>N</ad:name>";
  agentdata__RestorableVirtualMachine lenient, strict, withJob;
  EXPECT_EQ(Read(&lenient, "RestorableVirtualMachine", restorableBody), 0);
  EXPECT_EQ(Read(&strict, "RestorableVirtualMachine", restorableBody, true), SOAP_OCCURS);
  ASSERT_EQ(Read(&withJob, "RestorableVirtualMachine",
                 restorableBody + "<ad:jobsInfos><ad:jobName>a</ad:jobName><ad:jobId>b</ad:jobId>"
                                  "<ad:computerId>c</ad:computerId></ad:jobsInfos>",
                 true),
            0);
  ASSERT_EQ(withJob.jobsInfos.size(), 1u);
  EXPECT_EQ(withJob.jobsInfos[0].computerId, "c");
}

// ---- job configuration and vault settings -----------------------------------

std::string JobConfigBody(const std::string& signature, const std::string& type = "VOLUMEIMAGE",
                          const std::string& scheduleLoaded = "LOADED") {
  return "<ad:name>n</ad:name><ad:description>d</ad:description><ad:type>" + type +
         "</ad:type><ad:jobId>j</ad:jobId><ad:nativeJob>true</ad:nativeJob>"
         "<ad:allCommonFilters>false</ad:allCommonFilters>"
         "<ad:processing><ad:compressionLevel>low</ad:compressionLevel><ad:nameEncoding>utf8</"
         "ad:nameEncoding>"
         "<ad:destination/><ad:retentionId/><ad:deltaBlockSize>0</"
         "ad:deltaBlockSize><ad:deferAfter>0</ad:deferAfter>"
         "<ad:deltaProcessing>false</ad:deltaProcessing><ad:quickFileScan>false</ad:quickFileScan>"
         "<ad:backupOpenFiles>false</ad:backupOpenFiles><ad:createLocalCatalog>false</"
         "ad:createLocalCatalog>"
         "<ad:disablePrescan>false</ad:disablePrescan></ad:processing>"
         "<ad:log><ad:createLog>true</ad:createLog><ad:level>summary</ad:level><ad:format>text</"
         "ad:format>"
         "<ad:purgeExpiredOnly>false</ad:purgeExpiredOnly><ad:maxLogCopies>1</ad:maxLogCopies></"
         "ad:log>"
         "<ad:scheduleLoaded>" +
         scheduleLoaded + "</ad:scheduleLoaded>" + signature;
}

TEST_F(JobSchema, JobConfigSignatureSplitsAtTheFirstTildeAndIsWrittenBackJoined) {
  struct Case {
    const char* signature;  // nullptr: no element
    const char* job;
    const char* schedule;
    const char* written;
  } cases[] = {
      {"a~b~c", "a", "b~c", "a~b~c"}, {"~b", "", "b", "~b"}, {"a~", "a", "", "a~"},
      {"abc", "", "", "~"},           {"", "", "", "~"},     {nullptr, "", "", "~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature ? c.signature : "(absent)");
    agentdata__JobConfig config;
    config.m_signature = "stale";
    const std::string signature =
        c.signature ? "<ad:signature>" + std::string(c.signature) + "</ad:signature>"
                    : std::string();
    ASSERT_EQ(Read(&config, "JobConfig", JobConfigBody(signature)), 0);
    EXPECT_EQ(config.m_signature, c.job);
    EXPECT_EQ(config.m_scheduleSignature, c.schedule);
    EXPECT_EQ(Children(Write(config), "signature"), std::vector<std::string>{c.written});
  }
}

TEST_F(JobSchema, JobConfigTypeAndScheduleStateTextsFollowTheirCodes) {
  struct Case {
    const char* type;
    int typeCode;
    const char* typeWritten;
    const char* state;
    int stateCode;
    const char* stateWritten;
  } cases[] = {
      {"VOLUMEIMAGE", 16, "VOLUMEIMAGE", "LoAdEd", 0, "LOADED"},
      {"sqlserver_70", 5, "SQL_SERVER", "failed", 1, "FAILED"},
      {"tape", 23, "UNKNOWN", "maybe", 2, "NOT_LOADED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    agentdata__JobConfig config;
    ASSERT_EQ(Read(&config, "JobConfig",
                   JobConfigBody("<ad:signature>s~t</ad:signature>", c.type, c.state), true),
              0);
    EXPECT_EQ(config.typeCode, c.typeCode);
    EXPECT_EQ(config.scheduleLoadedCode, c.stateCode);
    // Optional nested objects that were absent keep their defaults and are written.
    const std::string xml = Write(config);
    EXPECT_EQ(Children(xml, "type"), std::vector<std::string>{c.typeWritten});
    EXPECT_EQ(Children(xml, "scheduleLoaded"), std::vector<std::string>{c.stateWritten});
    for (const char* nested : {"encryption", "tape", "local"})
      EXPECT_EQ(Children(xml, nested).size(), 1u) << nested;
  }
}

TEST_F(JobSchema, JobConfigConstructorAndCopies) {
  agentdata__JobConfig config;
  EXPECT_EQ(config.typeCode, 23);
  EXPECT_TRUE(config.nativeJob);
  EXPECT_EQ(config.scheduleLoadedCode, 2);
  EXPECT_EQ(config.encryption.methodCode, 10);
  EXPECT_EQ(config.log.levelCode, 5);
  EXPECT_EQ(config.agentInfo, nullptr);

  config.m_signature = "m";
  config.m_scheduleSignature = "s";
  config.encryption.methodCode = 1;
  agentdata__JobConfig copy(config);
  EXPECT_EQ(copy.m_signature, "m");
  EXPECT_EQ(copy.m_scheduleSignature, "s");
  EXPECT_EQ(copy.encryption.methodCode, 1);

  agentdata__JobConfigLocal constructed, defaulted;
  defaulted.vaultGuid = "x";
  defaulted.soap_default(nullptr);
  EXPECT_EQ(Write(constructed), Write(defaulted));
}

TEST_F(JobSchema, JobConfigOperationsForwardToWhatIsInstalledAndRefuseWithoutIt) {
  agentdata__JobConfig config;
  agentdata__VaultSettings vault;
  VTaskData taskData;
  testkit::ScopedJobConfigOperations none;
  EXPECT_THROW(config.RegisterNewJob(vault, taskData), VI18NError);
  EXPECT_FALSE(config.EnableVsphereApplicationAwareness(true));
  EXPECT_FALSE(config.EnableVolumeImageApplicationAwareness(true));

  std::vector<bool> switches;
  JobConfigOperations operations;
  operations.registerNewJob = [](agentdata__JobConfig& job, agentdata__VaultSettings&, VTaskData&) {
    job.jobId = "registered";
    agentdata__Result result;
    result.status = 7;
    return result;
  };
  operations.enableVsphereApplicationAwareness = [&](agentdata__JobConfig&, bool on) {
    switches.push_back(on);
    return true;
  };
  installJobConfigOperations(operations);
  EXPECT_EQ(config.RegisterNewJob(vault, taskData).status, 7);
  EXPECT_EQ(config.jobId, "registered");
  EXPECT_TRUE(config.EnableVsphereApplicationAwareness(false));
  EXPECT_FALSE(config.EnableVolumeImageApplicationAwareness(true));
  EXPECT_EQ(switches, std::vector<bool>{false});
}

constexpr const char* kVaultBody =
    "<ad:vaultComputerId>c</ad:vaultComputerId><ad:serverName>s</ad:serverName>"
    "<ad:networkAddresses>10.0.0.1</ad:networkAddresses><ad:networkAddresses>::1</"
    "ad:networkAddresses>"
    "<ad:account>a</ad:account><ad:username>u</ad:username><ad:passwordChanged>false</"
    "ad:passwordChanged>"
    "<ad:tcpBufferSize>0</ad:tcpBufferSize><ad:computerName>n</ad:computerName><ad:retryDelay>1</"
    "ad:retryDelay>"
    "<ad:retryPeriod>2</ad:retryPeriod><ad:encryptionEnabled>true</ad:encryptionEnabled>"
    "<ad:signature>sig-1</ad:signature><ad:vaultGuid>g</ad:vaultGuid>";

TEST_F(JobSchema, VaultSettingsCarryTheLoadedSignatureAndForgetTheirSlotOnReading) {
  agentdata__VaultSettings constructed;
  EXPECT_EQ(constructed.m_slot, -1);

  agentdata__VaultSettings lenient;
  lenient.m_slot = 4;
  ASSERT_EQ(Read(&lenient, "VaultSettings", kVaultBody), 0);
  EXPECT_EQ(lenient.m_slot, -1);
  EXPECT_EQ(lenient.m_signature, "sig-1");
  EXPECT_EQ(lenient.networkAddresses.size(), 2u);
  lenient.signature = "changed by the program";
  EXPECT_EQ(Children(Write(lenient), "signature"), std::vector<std::string>{"sig-1"});

  agentdata__VaultSettings strict;
  EXPECT_EQ(Read(&strict, "VaultSettings", kVaultBody, true), SOAP_OCCURS);  // no ports
  agentdata__VaultSettings withPorts;
  ASSERT_EQ(
      Read(&withPorts, "VaultSettings",
           std::string(kVaultBody) + "<ad:ports>2546</ad:ports><ad:ports>443</ad:ports>", true),
      0);
  EXPECT_EQ(withPorts.ports, (std::vector<int>{2546, 443}));
  EXPECT_EQ(Children(Write(withPorts), "ports"), (std::vector<std::string>{"2546", "443"}));
}

}  // namespace
}  // namespace vorm
