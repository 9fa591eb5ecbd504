// The exception strategy's table: what each kind of failure becomes in the
// log and in a management result, with the "ErrorXml" object read back by
// xmllint as an independent XML reader.

#include "coordinator/channels/vorm_exception_strategy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "hyperv/wmi/windows_api_exception.h"
#include "patterns/testing/recorders.h"
#include "platform/testing/temp_folder.h"
#include "plugins/i18n_plugin_exception.h"
#include "soapH.h"

namespace {

constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005u);

struct Case {
  const char* name;
  std::function<void()> raise;
  int message;                      // logged message number
  std::int32_t status;              // result status
  std::vector<std::string> params;  // result messageParams
  bool errorXml;                    // an "ErrorXml" object in customInfo
};

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  // Newer xmllint releases end an --xpath answer with a line break.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(VormExceptionStrategyTest, MapsEachKindOfFailureIntoTheLogAndTheResult) {
  static const int jobMissing = vorm::statusCodeMessageId(-602);
  const std::vector<Case> cases = {
      {"vault connect",
       [] { throw vorm::PelmarException(-800); },
       msg::kVaultConnectFailed,
       -800,
       {},
       false},
      {"vault login warning",
       [] { throw vorm::PelmarException(804); },
       msg::kVaultLoginFailed,
       804,
       {},
       false},
      {"status arguments stay out",
       [] { throw vorm::PelmarException(-602, "job-1"); },
       jobMissing,
       -602,
       {},
       false},
      {"access denied",
       [] {
         throw agent::win::WindowsApiException(VI18NError(facility::kOstv, msg::kExceptionText),
                                               kAccessDenied);
       },
       vorm::statusCodeMessageId(-252),
       -252,
       {},
       false},
      {"other Windows error",
       [] {
         throw agent::win::WindowsApiException(
             VI18NError(facility::kOstv, jobMissing, VI18NError::Parameter("job-2")), 5);
       },
       jobMissing,
       -602,
       {"job-2"},
       false},
      {"error by pointer",
       [] { throw new VI18NError(facility::kOstv, jobMissing, VI18NError::Parameter("job-3")); },
       jobMissing,
       -602,
       {"job-3"},
       false},
      {"error by reference",
       [] { throw VI18NError(facility::kOstv, msg::kFreeText, VI18NError::Parameter("free")); },
       msg::kFreeText,
       -1,
       {},
       true},
      {"plain error by pointer",
       [] {
         VError* error = new VI18NError(facility::kOstv, msg::kFreeText);
         error->SetStringArg(VSharedString(std::string("disk gone")));
         throw error;
       },
       msg::kStreamOpenFailed,
       -1,
       {},
       true},
      {"plug-in error",
       [] {
         throw Plugins::I18NPluginException(I18NMessage::Message(
             jobMissing, "PLGN", csl::kSeverityError, I18NMessage::Parameter("job-4")));
       },
       jobMissing,
       -602,
       {"job-4"},
       false},
      {"future misuse",
       [] { throw std::future_error(std::future_errc::no_state); },
       msg::kExceptionText,
       -1,
       {},
       true},
      {"standard exception",
       [] { throw std::runtime_error("boom"); },
       msg::kExceptionText,
       -1,
       {},
       true},
      {"anything else", [] { throw 42; }, msg::kUnexpectedError, -1, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    patterns::testing::RecordingXLog log;
    agent::coordinator::VormExceptionStrategy strategy(log);
    agentdata__Result result;
    result.messageParams.push_back("kept");
    try {
      c.raise();
    } catch (...) {
      strategy.handle(&result, 0);
    }
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].GetNumber(), c.message);
    EXPECT_EQ(result.status, c.status);
    std::vector<std::string> params = {"kept"};
    params.insert(params.end(), c.params.begin(), c.params.end());
    EXPECT_EQ(result.messageParams, params);
    ASSERT_EQ(result.customInfo.size(), c.errorXml ? 1u : 0u);
    if (c.errorXml) {
      EXPECT_EQ(result.customInfo[0].objectId, "ErrorXml");
    }
  }
}

// A vault operation's failure names its cause; other failures map as above.
TEST(VormExceptionStrategyTest, NamingTheCauseCarriesTheStatusArguments) {
  const Case cases[] = {
      {"settings file",
       [] { throw vorm::PelmarException(-15, "/agent/Data/Configuration/Global.wyvc"); },
       vorm::statusCodeMessageId(-15),
       -15,
       {"/agent/Data/Configuration/Global.wyvc"},
       false},
      {"vault",
       [] { throw vorm::PelmarException(-800, "The vault 10.0.0.1 on port 2546 ..."); },
       msg::kVaultConnectFailed,
       -800,
       {"The vault 10.0.0.1 on port 2546 ..."},
       false},
      {"no arguments",
       [] { throw vorm::PelmarException(-800); },
       msg::kVaultConnectFailed,
       -800,
       {},
       false},
      {"standard exception",
       [] { throw std::runtime_error("boom"); },
       msg::kExceptionText,
       -1,
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    patterns::testing::RecordingXLog log;
    agent::coordinator::VormExceptionStrategy strategy(log);
    agentdata__Result result;
    try {
      c.raise();
    } catch (...) {
      strategy.handleNamingCause(&result);
    }
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].GetNumber(), c.message);
    EXPECT_EQ(log.messages[0].GetParameters().size(), c.errorXml ? 1u : c.params.size());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.messageParams, c.params);
    EXPECT_EQ(result.customInfo.size(), c.errorXml ? 1u : 0u);
  }
}

// The console shows the coordinator's own message from "ErrorXml": it must
// be one well-formed message element with its number, facility, severity
// and parameter, and end in a line break.
TEST(VormExceptionStrategyTest, ErrorXmlIsTheWholeMessageAsXml) {
  struct XmlCase {
    std::function<void()> raise;
    std::string id;
    std::string parameter;
  };
  const std::vector<XmlCase> cases = {
      {[] { throw std::runtime_error("disk <full> & gone"); }, std::to_string(msg::kExceptionText),
       "disk <full> & gone"},
      {[] { throw 7; }, std::to_string(msg::kUnexpectedError), "unknown"},
      {[] { throw std::future_error(std::future_errc::broken_promise); },
       std::to_string(msg::kExceptionText), "illegal use of std::future"},
  };
  platform::testing::TempFolder folder;
  for (const XmlCase& c : cases) {
    SCOPED_TRACE(c.id + " " + c.parameter);
    patterns::testing::RecordingXLog log;
    agent::coordinator::VormExceptionStrategy strategy(log);
    agentdata__Result result;
    try {
      c.raise();
    } catch (...) {
      strategy.handle(&result, 0);
    }
    ASSERT_EQ(result.customInfo.size(), 1u);
    const std::string& xml = result.customInfo[0].xmlObject;
    ASSERT_FALSE(xml.empty());
    EXPECT_EQ(xml.back(), '\n');
    const std::string file = folder / "error.xml";
    std::ofstream(file) << xml;
    EXPECT_EQ(Shell("xmllint --noout " + file + " 2>&1"), "");
    EXPECT_EQ(Shell("xmllint --xpath 'string(/M/@ID)' " + file), c.id);
    EXPECT_EQ(Shell("xmllint --xpath 'string(/M/@C)' " + file), "OSTV");
    EXPECT_EQ(Shell("xmllint --xpath 'string(/M/@S)' " + file), "E");
    EXPECT_EQ(Shell("xmllint --xpath 'string(/M/PS/P[1])' " + file), c.parameter);
    EXPECT_TRUE(result.messageParams.empty());
  }
}

TEST(VormExceptionStrategyTest, SeverityCodeReplacesTheErrorsOwnAndNoResultStillLogs) {
  const std::vector<std::pair<std::int32_t, int>> cases = {
      {0, csl::kSeverityError}, {1, csl::kSeverityInformation}, {2, csl::kSeverityWarning},
      {3, csl::kSeverityError}, {7, csl::kSeverityError},
  };
  for (const auto& [code, severity] : cases) {
    SCOPED_TRACE(code);
    patterns::testing::RecordingXLog log;
    agent::coordinator::VormExceptionStrategy strategy(log);
    strategy.HandleException(std::make_exception_ptr(std::logic_error("late")), code);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].GetSeverity(), severity);
    EXPECT_EQ(log.messages[0].GetFacility(), "OSTV");
  }
  patterns::testing::RecordingXLog log;
  agent::coordinator::VormExceptionStrategy strategy(log);
  strategy.HandleException(nullptr, 0);
  EXPECT_TRUE(log.messages.empty());
}

}  // namespace
