#include "host/legacy_log_writer_adapter.h"

#include <gtest/gtest.h>

#include <vector>

#include "csl/message_ids.h"
#include "patterns/i18n_message_serializer.h"

namespace agent {
namespace {

struct Recording : patterns::XLogWriterInterface {
  std::vector<I18NMessage::Message> messages;
  void Write(const I18NMessage::Message& m) override { messages.push_back(m); }
};

struct Throwing : patterns::XLogWriterInterface {
  void Write(const I18NMessage::Message&) override { throw std::runtime_error("full"); }
};

TEST(LegacyLogWriterAdapter, OlderCodeLogsReachTheWriter) {
  patterns::XMLI18NMessageSerializer serializer;
  Recording writer;
  LegacyLogWriterAdapter adapter(serializer, writer);
  I18NMessage::Message message(msg::kSystemError, "NONE", 3, I18NMessage::Parameter("text"));
  EXPECT_EQ(message.Log(&adapter), 1);
  Plugins::ILogService& service = adapter;
  service.Log("not a message", 2, 0);
  service.Log(nullptr, 2, 0);
  ASSERT_EQ(writer.messages.size(), 2u);
  EXPECT_EQ(writer.messages[0], message);
  EXPECT_EQ(writer.messages[1].GetNumber(), 0);
  EXPECT_EQ(writer.messages[1].GetParameters().at(0).GetText(), "not a message");
  EXPECT_EQ(adapter.GetLogger(), static_cast<I18NMessage::Logger*>(&adapter));
  EXPECT_EQ(adapter.m_minimumSeverity, 1);

  Throwing failing;
  LegacyLogWriterAdapter broken(serializer, failing);
  I18NMessage::Logger& logger = broken;
  EXPECT_EQ(logger.Log(message.ToString(), 3, 0), 0);
}

}  // namespace
}  // namespace agent
