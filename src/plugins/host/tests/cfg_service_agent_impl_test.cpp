#include "plugins/host/cfg_service_agent_impl.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ovccl/testing/test_support.h"

namespace {

constexpr int kSqlServerName = 12020;  // "SQLServer%.Name"

std::string iconvTo1252(const std::string& text) {
  ovccl_test::TempFolder folder;
  const auto result = ovccl_test::runCommand(folder, "iconv -f UTF-8 -t WINDOWS-1252", text);
  EXPECT_EQ(result.status, 0);
  return result.output;
}

TEST(CfgServiceAgentImpl, ModeThreeStoresTheAnsiCodePagesBytes) {
  const std::string text = "K\xc3\xb6ln \xe2\x82\xac 5 \xc3\x9f";
  CfgServiceAgentImpl service;
  EXPECT_EQ(service.mode(), 1);
  service.setMode(3);
  ASSERT_GT(service.SetString(kSqlServerName, text), 0);
  std::string raw;
  ASSERT_GT(service.GetTaskData().GetRawValue(kSqlServerName, raw), 0);
  const std::string expected = iconvTo1252(text);
  ASSERT_EQ(expected.size(), 10u);
  EXPECT_EQ(raw, expected);

  ASSERT_GT(service.SetStringRedirected(kSqlServerName, "plain", false), 0);
  EXPECT_THROW(service.SetString(kSqlServerName, "\xe6\x97\xa5\xe6\x9c\xac"), std::runtime_error);
  EXPECT_THROW(service.SetStringRedirected(kSqlServerName, "\xe6\x97\xa5", false),
               std::runtime_error);
  // A failed conversion leaves the stored value alone.
  ASSERT_GT(service.GetTaskData().GetRawValue(kSqlServerName, raw), 0);
  EXPECT_EQ(raw, "plain");
}

TEST(CfgServiceAgentImpl, RedirectedValuesGoToTheJobTaskData) {
  CfgServiceAgentImpl service;
  EXPECT_EQ(service.SetStringRedirected(kSqlServerName, "job", true), 0);  // none installed
  auto job = std::make_shared<VTaskData>();
  CfgServiceAgentImpl::installJobTaskData(job);
  EXPECT_GT(service.SetStringRedirected(kSqlServerName, "job", true), 0);
  CfgServiceAgentImpl::installJobTaskData(nullptr);
  std::string value;
  EXPECT_GT(job->GetValue(kSqlServerName, value), 0);
  EXPECT_EQ(value, "job");
  EXPECT_EQ(service.GetStringText(kSqlServerName, value), 0);
}

TEST(CfgServiceAgentImpl, BufferGettersReportTheLengthAndTerminateACutCopy) {
  CfgServiceAgentImpl service;
  ASSERT_GT(service.SetString(kSqlServerName, "abcdef"), 0);
  struct Case {
    std::uint32_t room;
    bool withBuffer;
    const char* copied;
  } cases[] = {{0, false, ""},   {0, true, "untouched"}, {1, true, ""},
               {4, true, "abc"}, {7, true, "abcdef"},    {50, true, "abcdef"}};
  for (const auto& c : cases) {
    char buffer[64] = "untouched";
    std::uint32_t length = c.room;
    EXPECT_GT(service.GetString(kSqlServerName, c.withBuffer ? buffer : nullptr, length), 0);
    EXPECT_EQ(length, 7u) << c.room;
    if (c.withBuffer) {
      EXPECT_STREQ(buffer, c.copied) << c.room;
    }
  }
  char buffer[8] = "x";
  std::uint32_t length = 8;
  EXPECT_EQ(service.GetString(kSqlServerName + 1, buffer, length), 0);
  EXPECT_EQ(length, 8u);
  EXPECT_STREQ(buffer, "x");

  ASSERT_GT(service.SetInt(kSqlServerName, -42), 0);
  std::int32_t number = 0;
  length = sizeof buffer;
  EXPECT_GT(service.GetInt(kSqlServerName, number, buffer, length), 0);
  EXPECT_EQ(number, -42);
  EXPECT_STREQ(buffer, "-42");
  ASSERT_GT(service.SetBool(kSqlServerName, true), 0);
  std::string text;
  service.GetStringText(kSqlServerName, text);
  EXPECT_EQ(text, "True");
  EXPECT_EQ(service.DeleteKey(kSqlServerName), 1);
  EXPECT_EQ(service.GetStringText(kSqlServerName, text), 0);
}

}  // namespace
