#include "coordinator/core/hyperv_job_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "csl/message_ids.h"
#include "csl/testing/scoped_hooks.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "patterns/xlog_writer_interface.h"
#include "python_oracle.h"

namespace agent {
namespace {

std::string errorText(const VI18NError& e) {
  const auto& parameters = e.GetMessage()->GetParameters();
  return parameters.empty() ? std::string() : parameters.front().GetText();
}

std::vector<std::string> sampleUuids() {
  std::mt19937_64 random(11);
  std::vector<std::string> uuids = {"00000000-0000-0000-0000-000000000000",
                                    "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"};
  for (int i = 0; i < 30; ++i) {
    char text[40];
    const std::uint64_t a = random(), b = random();
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    uuids.push_back(text);
  }
  return uuids;
}

TEST(HyperVJobNameTest, MatchesPythonBase32BothWays) {
  const auto uuids = sampleUuids();
  const auto expected = testing::runPython(
      "import sys,base64,uuid\n"
      "for a in sys.argv[1:]: "
      "print(\"HV_\"+base64.b32encode(uuid.UUID(a).bytes).decode().rstrip(\"=\"))",
      uuids);
  ASSERT_EQ(expected.size(), uuids.size());
  for (std::size_t i = 0; i < uuids.size(); ++i) {
    const std::string name = hyperVJobName(uuids[i]);
    EXPECT_EQ(name, expected[i]) << uuids[i];
    EXPECT_EQ(name.size(), 29u);
    EXPECT_EQ(hyperVJobNameToUuid(name), uuids[i]);
    std::string lower = uuids[i];
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(hyperVJobName(lower), name);
    std::string smallName = name.substr(0, 3);
    for (std::size_t k = 3; k < name.size(); ++k)
      smallName += static_cast<char>(std::tolower(name[k]));
    EXPECT_EQ(hyperVJobNameToUuid(smallName), uuids[i]);
  }
}

TEST(HyperVJobNameTest, LiteralFixture) {
  // base64.b32encode(bytes.fromhex("00112233445566778899aabbccddeeff"))
  EXPECT_EQ(hyperVJobName("00112233-4455-6677-8899-AABBCCDDEEFF"), "HV_AAISEM2EKVTHPCEZVK54ZXPO74");
  EXPECT_EQ(hyperVJobName("0011-22334455667788-99AABBCCDD-EEFF"), "HV_AAISEM2EKVTHPCEZVK54ZXPO74");
  EXPECT_EQ(hyperVJobNameToUuid("HV_AAISEM2EKVTHPCEZVK54ZXPO74"),
            "00112233-4455-6677-8899-AABBCCDDEEFF");
  // '0' reads as 'O', '1' as 'I', '[' and '{' as '2'.
  EXPECT_EQ(hyperVJobNameToUuid("HV_AA1SEM2EKVTHPCEZVK54ZXP074"),
            "00112233-4455-6677-8899-AABBCCDDEEFF");
  EXPECT_EQ(hyperVJobNameToUuid("HV_AAISEM[EKVTHPCEZVK54ZXPO74"),
            hyperVJobNameToUuid("HV_AAISEM2EKVTHPCEZVK54ZXPO74"));
}

TEST(HyperVJobNameTest, MalformedUuidsAreRefused) {
  struct Case {
    std::string uuid;
    std::string text;
  } cases[] = {
      {"{00112233-4455-6677-8899-AABBCCDDEEFF}",
       "The UUID \"{00112233-4455-6677-8899-AABBCCDDEEFF}\" contains illegal character '{'."},
      {"00112233 4455", "The UUID \"00112233 4455\" contains illegal character ' '."},
      {"0011223G", "The UUID \"0011223G\" contains illegal character 'G'."},
      {std::string(31, 'A'), "The UUID \"" + std::string(31, 'A') +
                                 "\" contains the wrong number of hexadecimal digits."},
      {std::string(33, 'A'), "The UUID \"" + std::string(33, 'A') +
                                 "\" contains the wrong number of hexadecimal digits."},
      {"", "The UUID \"\" contains the wrong number of hexadecimal digits."},
  };
  for (const auto& c : cases) {
    try {
      hyperVJobName(c.uuid);
      ADD_FAILURE() << c.uuid;
    } catch (const VI18NError& e) {
      EXPECT_EQ(e.GetMessage()->GetFacility(), "VADI");
      EXPECT_EQ(e.GetMessage()->GetNumber(), msg::kFreeText);
      EXPECT_EQ(e.GetMessage()->GetSeverity(), 3);
      EXPECT_EQ(errorText(e), c.text);
    }
  }
}

TEST(HyperVJobNameTest, MalformedNamesGiveTheEmptyText) {
  const std::string good = "HV_AAISEM2EKVTHPCEZVK54ZXPO74";
  for (const std::string& bad :
       {good.substr(0, 28), good + "A", std::string("hv_") + good.substr(3),
        std::string("HV_AAISEM2EKVTHPCEZVK54ZXPO78"), std::string("HV_AAISEM2EKVTHPCEZVK54ZXPO94"),
        std::string("HV-AAISEM2EKVTHPCEZVK54ZXPO74"), std::string()}) {
    EXPECT_EQ(hyperVJobNameToUuid(bad), "") << bad;
  }
}

struct RecordingLog : patterns::XLogWriterInterface {
  std::vector<I18NMessage::Message> messages;
  void Write(const I18NMessage::Message& message) override { messages.push_back(message); }
};

int g_offset = 0;
int testOffset() { return g_offset; }

TEST(StartupBannerTest, ThreeMessagesWithTheZoneOffset) {
  csl::testing::ScopedZoneOffsetProvider zone(testOffset);
  struct Case {
    int offset;
    const char* text;
    int stored;
  } cases[] = {{90, "+01:30", 90}, {-330, "-05:30", -330}, {-2047, "+00:00", 0}, {0, "+00:00", 0}};
  for (const auto& c : cases) {
    g_offset = c.offset;
    RecordingLog log;
    logStartupBanner(log);
    ASSERT_EQ(log.messages.size(), 3u);
    EXPECT_EQ(log.messages[0].GetNumber(), msg::kAgentTitle);
    EXPECT_TRUE(log.messages[0].GetParameters().empty());
    EXPECT_EQ(log.messages[1].GetNumber(), msg::kVersion);
    ASSERT_EQ(log.messages[1].GetParameters().size(), 1u);
    EXPECT_EQ(log.messages[1].GetParameters()[0].GetText(), "8.60.8791 Nov 30 2017 03:11:20");
    EXPECT_EQ(log.messages[2].GetNumber(), msg::kTimeZoneOffset);
    ASSERT_EQ(log.messages[2].GetParameters().size(), 1u);
    EXPECT_EQ(log.messages[2].GetParameters()[0].GetText(), c.text);
    for (const auto& m : log.messages) {
      EXPECT_EQ(m.GetFacility(), "NONE");
      EXPECT_EQ(m.GetSeverity(), 1);
    }
    EXPECT_EQ(storedLocalZoneOffset(), c.stored);
  }
}

}  // namespace
}  // namespace agent
