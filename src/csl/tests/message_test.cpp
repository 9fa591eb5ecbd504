#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/message_parser.h"
#include "csl/message_stamp.h"
#include "csl/testing/scoped_hooks.h"
#include "csl/testing/test_support.h"
#include "csl/v_error.h"

namespace {

using I18NMessage::Message;
using I18NMessage::MessageParameter;
using I18NMessage::MessageParser;
using I18NMessage::Parameter;

int PlusTwoHours() { return 120; }

class MessageText : public ::testing::Test {
 protected:
  // 2024-05-06 05:08:09.10 UTC, written as 07:08:09.10+02:00.
  static VDateTime FixedTime() { return VDateTime(csl_test::MakeTime(2024, 5, 6, 5, 8, 9, 0, 10)); }
  static Message Fixed(int number, const std::string& facility, int severity) {
    Message m(number, facility, severity);
    m.SetTime(FixedTime());
    return m;
  }
  std::unique_ptr<Message> Read(const std::string& text) {
    return std::unique_ptr<Message>(m_parser.FromString(text.c_str()));
  }

  csl::testing::ScopedZoneOffsetProvider m_zone{&PlusTwoHours};
  MessageParser m_parser;
};

bool XmllintAccepts(const std::string& text) {
  FILE* pipe = popen("xmllint --noout - 2>/dev/null", "w");
  if (pipe == nullptr) return false;
  std::fwrite(text.data(), 1, text.size(), pipe);
  return pclose(pipe) == 0;
}

TEST_F(MessageText, GoldenForms) {
  EXPECT_EQ(Fixed(7, "VADI", 3).Serialize(),
            R"(<M ID="7" C="VADI" S="E" T="2024-05-06T07:08:09.10+02:00"></M>)");

  Message full = Fixed(msg::kVersion, "VADI", 1);
  full.SetOrigin("agent");
  full.SetUser("bob");
  full.SetFunction("Job::Run");
  full.AddParameter("x & y");
  full.AddChild(Fixed(12, "", 6));
  EXPECT_EQ(
      full.ToString(),
      R"(<M ID="4314" O="agent" C="VADI" S="I" T="2024-05-06T07:08:09.10+02:00" U="bob" F="Job::Run">)"
      R"(<PS><P T="0">x &amp; y</P></PS>)"
      R"(<MS><M ID="12" S="I" T="2024-05-06T07:08:09.10+02:00"></M></MS></M>)"
      "\n");

  Message nested = Fixed(5, "OSTV", 2);
  nested.AddParameter(MessageParameter(Fixed(6, "PLIB", 3)));
  nested.AddParameter(Parameter(-42));
  nested.AddParameter(Parameter(18446744073709551615ull));
  EXPECT_EQ(nested.Serialize(),
            R"(<M ID="5" C="OSTV" S="W" T="2024-05-06T07:08:09.10+02:00"><PS>)"
            R"(<P T="6"><M ID="6" C="PLIB" S="E" T="2024-05-06T07:08:09.10+02:00"></M></P>)"
            R"(<P T="3">-42</P><P T="7">18446744073709551615</P></PS></M>)");
  EXPECT_EQ(MessageParameter(Fixed(6, "", 3)).Serialize(),
            "<P T=\"6\"><M ID=\"6\" S=\"E\" T=\"2024-05-06T07:08:09.10+02:00\"></M>\n</P>");
  EXPECT_EQ(MessageParameter(static_cast<const VError*>(nullptr)).Serialize(), "");
  for (const Message* m : {&full, &nested})
    EXPECT_TRUE(XmllintAccepts(m->ToString())) << m->ToString();

  // Stamped with another time: only the message's own T changes, and the
  // message keeps its time.
  std::string restamped = full.ToString();
  restamped.replace(restamped.find("07:08:09.10"), 11, "08:00:00.00");
  EXPECT_EQ(I18NMessage::ToStringAt(full, VDateTime(csl_test::MakeTime(2024, 5, 6, 6, 0, 0, 0, 0))),
            restamped);
  EXPECT_EQ(full.GetTime().ToIsoString(), "2024-05-06T07:08:09.10+02:00");
}

TEST_F(MessageText, ParameterTextIsTrimmedAndEscaped) {
  EXPECT_EQ(Parameter("  a<b & c\r\n").Serialize(), R"(<P T="0">a&lt;b &amp; c</P>)");
  EXPECT_EQ(Parameter("&lt;").Serialize(), R"(<P T="0">&amp;lt;</P>)");
  EXPECT_EQ(Parameter("say \"hi\" 'x' > y").Serialize(), R"(<P T="0">say "hi" 'x' &gt; y</P>)");
}

TEST_F(MessageText, HostileTextsRoundTripAndStayWellFormed) {
  const std::string longText(100000, 'z');
  const std::string texts[] = {
      "a<b & c",
      "&lt;",
      "&zad;",
      "\"quoted\" and 'single'",
      "]]> <![CDATA[ x ]]>",
      "tab\tinside\r\nlines",
      "caf\xC3\xA9 \xE2\x82\xAC",
      longText,
      "<M ID=\"1\"/>",
  };
  for (const std::string& text : texts) {
    Message m = Fixed(9, "OSTV", 3);
    m.AddParameter(text);
    m.SetOrigin(text);
    m.SetUser(text);
    m.SetFunction("a\"b<c>&d\te\nf\rg");
    const std::string written = m.ToString();
    EXPECT_EQ(written.find('\n'), written.size() - 1) << "one message, one line";
    EXPECT_TRUE(XmllintAccepts(written)) << written.substr(0, 200);
    auto back = Read(written);
    ASSERT_EQ(back->GetParameters().size(), 1u);
    EXPECT_EQ(back->GetParameters()[0].GetText(), text);
    EXPECT_EQ(back->GetOrigin(), text);
    EXPECT_EQ(back->GetUser(), text);
    EXPECT_EQ(back->GetFunction(), "a\"b<c>&d\te\nf\rg");
    EXPECT_TRUE(*back == m);
  }
}

TEST_F(MessageText, ControlCharactersAndBadBytesAreReplaced) {
  Message m = Fixed(9, "OSTV", 3);
  m.AddParameter(
      std::string("a\x01"
                  "b\x1F"
                  "c\xFF"
                  "d",
                  7));
  const std::string written = m.ToString();
  EXPECT_TRUE(XmllintAccepts(written)) << written;
  auto back = Read(written);
  EXPECT_EQ(back->GetParameters()[0].GetText(),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD"
            "d");
}

TEST_F(MessageText, ReadsFieldsAndKeepsTime) {
  Message m = Fixed(msg::kVersion, "VADI", 4);
  m.AddParameter(Parameter(FixedTime()));
  auto back = Read("\xEF\xBB\xBF  \r\n" + m.ToString());
  EXPECT_EQ(back->GetNumber(), msg::kVersion);
  EXPECT_EQ(back->GetSeverity(), 4);
  EXPECT_EQ(back->GetFacility(), "VADI");
  EXPECT_EQ(back->GetTime().ToIsoString(), "2024-05-06T07:08:09.10+02:00");
  EXPECT_EQ(back->GetParameters()[0].GetType(), 1);
  EXPECT_EQ(back->GetParameters()[0].GetText(), "2024-05-06T07:08:09.10+02:00");
}

TEST_F(MessageText, ReaderEdgeCases) {
  auto a = Read(R"(<M ID="12" S="W"/>)");
  EXPECT_EQ(a->GetNumber(), 12);
  EXPECT_EQ(a->GetSeverity(), 2);
  EXPECT_EQ(Read(R"(<M ID="12" S="w"/>)")->GetSeverity(), 1);
  auto children = Read(R"(<M ID="3"><MS><M ID="4"/></MS></M>)");
  EXPECT_EQ(children->GetNumber(), 3);
  EXPECT_TRUE(children->GetChildren().empty());
  auto number = Read(R"(<M ID="3"><PS><P T="3"> 42 </P></PS></M>)");
  EXPECT_EQ(number->GetParameters()[0].GetType(), 3);
  EXPECT_EQ(number->GetParameters()[0].GetText(), "42");
  auto nested = Read(
      R"(<M ID="3"><PS><P T="6"><M ID="8" C="X"><PS><P>in</P></PS></M></P><P T="6"/></PS></M>)");
  ASSERT_EQ(nested->GetParameters().size(), 2u);
  ASSERT_NE(nested->GetParameters()[0].GetMessage(), nullptr);
  EXPECT_EQ(nested->GetParameters()[0].GetMessage()->GetParameters()[0].GetText(), "in");
  EXPECT_EQ(nested->GetParameters()[1].GetMessage(), nullptr);
  EXPECT_EQ(Read(R"(<M ID="5"/> trailing <junk)")->GetNumber(), 5);
}

TEST_F(MessageText, UnreadableTextsGiveTheFallback) {
  const std::string inputs[] = {
      "hello",
      R"(<M ID="0" S="E"/>)",
      R"(<M ID="5"><PS><X/></PS></M>)",
      "<X ID=\"5\"/>",
      "<M ID=\"5\"",
      R"(<M ID="5"><PS><P T="6"><M ID="1"/><M ID="2"/></P></PS></M>)",
      R"(<M ID="abc"/>)",
      "",
  };
  for (const std::string& input : inputs) {
    auto m = Read(input);
    EXPECT_EQ(m->GetNumber(), 0) << input;
    EXPECT_EQ(m->GetSeverity(), 3);
    EXPECT_EQ(m->GetFacility(), "NONE");
    ASSERT_EQ(m->GetParameters().size(), 1u);
    EXPECT_EQ(m->GetParameters()[0].GetType(), 0);
    EXPECT_EQ(m->GetParameters()[0].GetText(), input);
  }
  // The fallback is not readable as a message again.
  auto again = Read(Read("hello")->ToString());
  EXPECT_EQ(again->GetNumber(), 0);
}

// Messages nested `levels` deep below the outer one, innermost number 99.
std::string NestedText(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"(<M ID="1"><PS><P T="6">)";
  text += R"(<M ID="99"/>)";
  for (int i = 0; i < levels; ++i) text += "</P></PS></M>";
  return text;
}

TEST_F(MessageText, NestingDepthIsBounded) {
  struct Case {
    int levels;
    bool read;
  };
  // 40000 levels are a megabyte of text.
  const Case cases[] = {{1, true},
                        {MessageParser::kMaxNesting, true},
                        {MessageParser::kMaxNesting + 1, false},
                        {40000, false}};
  for (const Case& c : cases) {
    const std::string text = NestedText(c.levels);
    auto m = Read(text);
    if (!c.read) {
      EXPECT_EQ(m->GetNumber(), 0) << c.levels;
      ASSERT_EQ(m->GetParameters().size(), 1u);
      EXPECT_EQ(m->GetParameters()[0].GetText(), text);
      continue;
    }
    const Message* inner = m.get();
    for (int i = 0; i < c.levels; ++i) {
      ASSERT_EQ(inner->GetParameters().size(), 1u) << i;
      inner = inner->GetParameters()[0].GetMessage();
      ASSERT_NE(inner, nullptr) << i;
    }
    EXPECT_EQ(inner->GetNumber(), 99) << c.levels;
  }
  // The parser is usable after a refused text.
  EXPECT_EQ(Read(NestedText(2))->GetNumber(), 1);
}

TEST_F(MessageText, ParserRecreatesItsContextAfterManyReads) {
  for (int i = 0; i < 10000; ++i) Read(R"(<M ID="1"/>)");
  EXPECT_EQ(m_parser.Uses(), 10000);
  EXPECT_EQ(Read(R"(<M ID="2"/>)")->GetNumber(), 2);
  EXPECT_EQ(m_parser.Uses(), 0);
}

TEST(Message, ConstructionAndComparison) {
  Message plain;
  EXPECT_EQ(plain.GetNumber(), 0);
  EXPECT_EQ(plain.GetFacility(), "");
  EXPECT_EQ(plain.GetSeverity(), 1);
  EXPECT_EQ(plain.Serialize().find(" C="), std::string::npos);
  EXPECT_EQ(Message(5, std::string(), 3).Serialize().find(" C="), std::string::npos);
  Message numbered(5, Parameter("a"));
  EXPECT_EQ(numbered.GetFacility(), "NONE");
  Message bySeverity(5, 2, Parameter("a"), Parameter("b"));
  EXPECT_EQ(bySeverity.GetSeverity(), 2);
  EXPECT_EQ(bySeverity.GetParameters().size(), 2u);

  Message a(9, "VADI", 3, Parameter("A"), Parameter("B"));
  a.InsertParameter(Parameter("new"));
  ASSERT_EQ(a.GetParameters().size(), 3u);
  EXPECT_EQ(a.GetParameters()[0].GetText(), "new");
  EXPECT_EQ(a.GetParameters()[1].GetText(), "A");

  Message b(&a);
  b.SetOrigin("elsewhere");
  b.AddChild(Message(1));
  b.SetTime(VDateTime(isotime{}));
  EXPECT_TRUE(a == b);
  b.GetParameters()[0] = Parameter(3, "new");
  EXPECT_FALSE(a == b);
}

TEST(Message, CopiesOwnTheirNestedMessages) {
  Message inner(8, "PLIB", 3, Parameter("before"));
  Message outer(7, "OSTV", 3, MessageParameter(inner));
  Message copy(outer);
  copy.GetParameters()[0].GetMessage()->GetParameters()[0].SetText("after");
  EXPECT_EQ(outer.GetParameters()[0].GetMessage()->GetParameters()[0].GetText(), "before");
  Parameter assigned;
  assigned = outer.GetParameters()[0];
  EXPECT_NE(assigned.GetMessage(), outer.GetParameters()[0].GetMessage());
}

TEST(Message, ParametersFromErrors) {
  EXPECT_EQ(MessageParameter(static_cast<const VError*>(nullptr)).GetType(), 6);
  VI18NError withMessage(facility::kOstv, msg::kExceptionText);
  MessageParameter p(&withMessage);
  ASSERT_NE(p.GetMessage(), nullptr);
  EXPECT_EQ(p.GetMessage()->GetNumber(), msg::kExceptionText);
  VI18NError empty;
  empty.SetStringArg("arg");
  MessageParameter q(&empty);
  EXPECT_EQ(q.GetType(), 0);
  EXPECT_EQ(q.GetText(), "arg");
}

TEST(Message, TypedParameters) {
  struct Case {
    Parameter p;
    int type;
    const char* text;
  } cases[] = {
      {Parameter("t"), 0, "t"},
      {Parameter(std::string("s")), 0, "s"},
      {Parameter(-5), 3, "-5"},
      {Parameter(4294967295u), 3, "4294967295"},
      {Parameter(4294967296ul), 3, "4294967296"},
      {Parameter(1ull << 40), 7, "1099511627776"},
      {I18NMessage::DBParameter(7393), 5, "7393"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.p.GetType(), c.type) << c.text;
    EXPECT_EQ(c.p.GetText(), c.text);
  }
}

TEST(Message, Severities) {
  EXPECT_EQ(severityLetter(1), 'I');
  EXPECT_EQ(severityLetter(6), 'I');
  EXPECT_EQ(severityLetter(-1), 'I');
  EXPECT_EQ(severityLetter(5), 'S');
  EXPECT_EQ(severityFromText("Warning"), 2);
  EXPECT_EQ(severityFromText("warning"), 1);
  EXPECT_EQ(severityFromText(nullptr), 1);
  const char letters[] = "DIWEFS";
  for (int i = 0; i < 6; ++i) EXPECT_EQ(severityFromLetter(letters[i]), i);
}

TEST(Message, LoggingGoesToTheProcessLogger) {
  csl_test::RecordingLogger logger;
  Message m(msg::kSystemError, "SYST", 3, Parameter("x"));
  EXPECT_EQ(I18NMessage::log_if_set(m), 0);  // no logger: dropped
  {
    csl_test::ScopedGlobalLogger scoped(&logger);
    EXPECT_EQ(I18NMessage::LogMessage(msg::kOutOfMemory, "LOGS", 4, Parameter(7)), 1);
    EXPECT_EQ(I18NMessage::LogSystemError("BFFR", 0xABCDEF01u), 1);
  }
  ASSERT_EQ(logger.texts.size(), 2u);
  EXPECT_EQ(logger.severities[0], 4);
  MessageParser parser;
  std::unique_ptr<Message> sys(parser.FromString(logger.texts[1].c_str()));
  EXPECT_EQ(sys->GetNumber(), msg::kSystemError);
  EXPECT_EQ(sys->GetFacility(), "BFFR");
  EXPECT_EQ(sys->GetParameters()[0].GetText(), "unknown error code 0xABCDEF01");
  EXPECT_EQ(m.Log(nullptr), 1);  // file logger of last resort
}

class ThrowingLogger : public I18NMessage::Logger {
 public:
  int Log(const std::string&, int, int) override { throw std::runtime_error("sink down"); }
};

TEST(Message, AFailingSinkNeverThrowsOutOfLogIfSet) {
  ThrowingLogger logger;
  csl_test::ScopedGlobalLogger scoped(&logger);
  Message m(1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(I18NMessage::log_if_set(m), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Message cannot be logged<M ID=\"1\"", 0), 0u) << err;
}

TEST(Message, CounterMessages) {
  CounterBlock block{};
  for (int i = 0; i < 32; ++i) block.messageNumbers[i] = i == 3 ? -1 : 0;
  block.messageNumbers[7] = 9000;
  block.counters[7] = 12;
  std::vector<Message> list;
  EXPECT_EQ(appendCounterMessages(block, 12, &list), 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].GetNumber(), 9000);
  EXPECT_EQ(list[0].GetFacility(), "REST");
  EXPECT_EQ(list[0].GetSeverity(), 1);
  EXPECT_EQ(list[0].GetParameters()[0].GetType(), 7);
  EXPECT_EQ(list[0].GetParameters()[0].GetText(), "12");
  EXPECT_EQ(appendCounterMessages(block, 11, nullptr), 0);
}

TEST(Message, MessageTextHasNoFacility) {
  const std::string text = messageText(17, Parameter("a"));
  EXPECT_EQ(text.find(" C="), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find(R"(<PS><P T="0">a</P></PS>)"), std::string::npos);
  EXPECT_EQ(formatDouble(1.0 / 3.0), "0.333333");
}

}  // namespace
