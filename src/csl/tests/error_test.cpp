#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/message_parser.h"
#include "csl/testing/test_support.h"
#include "csl/v_error.h"
#include "platform/event_log.h"
#include "platform/testing/scoped_hooks.h"

namespace {

using csl_test::PlainError;
using csl_test::RecordingLogger;
using csl_test::ScopedGlobalLogger;
using I18NMessage::Parameter;

TEST(FacilityTable, TagsByNumber) {
  struct Case {
    int number;
    const char* tag;
  } cases[] = {
      {0, "NONE"},   {1, "VADI"},   {3, "VADI"},   {11, "BKUP"},  {12, "REST"},  {16, "BFFR"},
      {39, "LOGS"},  {43, "SYST"},  {55, "BSTR"},  {75, "VSTR"},  {78, "FLM "},  {82, "SS  "},
      {84, "VSMP"},  {89, "    "},  {92, "RSM "},  {94, "TS  "},  {99, "SQL "},  {101, "CAT "},
      {115, "HYPV"}, {116, "OSTV"}, {117, "PLIB"}, {118, "TVO "}, {121, "ZID"},  {122, "DSIG"},
      {200, "EXDB"}, {205, "OTM "}, {212, "SV  "}, {220, "HYPV"}, {222, "ZID"},  {223, "NR"},
      {224, ""},     {123, "????"}, {199, "????"}, {-1, "????"},  {225, "????"},
  };
  for (const Case& c : cases) EXPECT_STREQ(GetFacilityName(c.number), c.tag) << c.number;
}

TEST(FacilityTable, EveryTagIsAtMostFourCharacters) {
  for (int i = 0; i < kFacilityTableSize; ++i)
    EXPECT_LE(std::string(GetFacilityName(i)).size(), 4u) << i;
}

TEST(VError, IsSetRules) {
  EXPECT_FALSE(PlainError(1, 0, "\x80zz").IsSet());
  EXPECT_TRUE(PlainError(1, 0, "a").IsSet());
  EXPECT_TRUE(PlainError(1, 0, 7).IsSet());
  EXPECT_FALSE(PlainError(1, 0, 0).IsSet());
  EXPECT_TRUE(PlainError(1, 3, 0).IsSet());
}

TEST(VI18NError, ConstructorsResolveFacilityTags) {
  struct Case {
    int facility;
    const char* tag;
  } cases[] = {{75, "VSTR"}, {116, "OSTV"}, {117, "PLIB"}, {205, "OTM "}};
  for (const Case& c : cases) {
    VI18NError e(c.facility, msg::kOutOfMemory);
    ASSERT_TRUE(e.HasMessage());
    EXPECT_EQ(e.GetMessage()->GetFacility(), c.tag);
    EXPECT_EQ(e.GetMessage()->GetNumber(), msg::kOutOfMemory);
    EXPECT_EQ(e.GetMessage()->GetSeverity(), 3);
    EXPECT_EQ(e.GetErrVal(), 3);
  }
  VI18NError withSeverity(117, msg::kFileOpenFailedReason, 2, Parameter("a"), Parameter(5));
  EXPECT_EQ(withSeverity.GetMessage()->GetSeverity(), 2);
  EXPECT_EQ(withSeverity.GetErrVal(), 2);
  ASSERT_EQ(withSeverity.GetMessage()->GetParameters().size(), 2u);
  EXPECT_EQ(withSeverity.GetMessage()->GetParameters()[1].GetType(), 3);
  EXPECT_EQ(VI18NError().GetErrVal(), 1);
  EXPECT_EQ(VI18NError().GetTranslatedText(), "");
}

// A number that is not an int cannot slip into the severity position.
static_assert(std::is_constructible_v<VI18NError, int, int, int>);
static_assert(std::is_constructible_v<VI18NError, int, int, Parameter>);
static_assert(!std::is_constructible_v<VI18NError, int, int, unsigned int>);
static_assert(!std::is_constructible_v<VI18NError, int, int, unsigned long, const char*>);
static_assert(!std::is_constructible_v<I18NMessage::Message, int, unsigned int, const char*>);
static_assert(std::is_constructible_v<I18NMessage::Message, int, unsigned int>);

TEST(VI18NError, CopiesAndClonesAreDeep) {
  VI18NError original(117, msg::kNumberConversionFailed, Parameter("path"));
  original.SetInnerError(new VI18NError(facility::kOstv, msg::kExceptionText));
  VI18NError copy(original);
  ASSERT_NE(copy.GetInnerError(), nullptr);
  EXPECT_NE(copy.GetInnerError(), original.GetInnerError());
  EXPECT_NE(copy.GetMessage(), original.GetMessage());
  EXPECT_TRUE(*copy.GetMessage() == *original.GetMessage());
  copy.GetMessage()->AddParameter("more");
  EXPECT_EQ(original.GetMessage()->GetParameters().size(), 1u);

  VI18NFileNotFoundError missing("/no/such/file");
  std::unique_ptr<VError> clone(missing.Clone());
  EXPECT_EQ(typeid(*clone), typeid(VI18NError));
  EXPECT_TRUE(*static_cast<VI18NError*>(clone.get())->GetMessage() == *missing.GetMessage());
  EXPECT_EQ(missing.GetMessage()->GetFacility(), "BSTR");
  EXPECT_EQ(missing.GetMessage()->GetNumber(), msg::kFileNotFound);

  VI18NSystemError system(43, 2);
  std::unique_ptr<VError> systemClone(system.Clone());
  EXPECT_EQ(typeid(*systemClone), typeid(VI18NSystemError));
}

TEST(VI18NError, ThrownByPointerAndByValue) {
  try {
    throw static_cast<VError*>(new VI18NError(75, msg::kOutOfMemory, Parameter(113u)));
  } catch (VError* e) {
    std::unique_ptr<VError> owned(e);
    auto* i18n = dynamic_cast<VI18NError*>(e);
    ASSERT_NE(i18n, nullptr);
    EXPECT_EQ(i18n->GetMessage()->GetParameters()[0].GetText(), "113");
  }
  try {
    throw tracedI18NError(__FILE__, "Test::Throw", __LINE__, VI18NFileNotFoundError("x"));
  } catch (const VI18NError& e) {
    EXPECT_EQ(e.GetMessage()->GetNumber(), msg::kFileNotFound);
  }
}

TEST(VI18NError, SystemErrorText) {
  VI18NSystemError e(43, 2);
  const auto& params = e.GetMessage()->GetParameters();
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(e.GetMessage()->GetNumber(), msg::kSystemErrorNumbered);
  EXPECT_EQ(params[0].GetType(), 3);
  EXPECT_EQ(params[0].GetText(), "2");
  EXPECT_EQ(params[1].GetText(), "No such file or directory");
  EXPECT_EQ(systemErrorMessageText(0xDEADBEEF), "unknown error code 0xDEADBEEF");
}

TEST(VI18NError, LogFollowsTheChain) {
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  VI18NError outer(facility::kOstv, msg::kExceptionText, 1, Parameter("outer"));
  auto* middle = new VI18NError(117, msg::kFileOpenFailedReason, 1);
  auto* plain = new PlainError(43, 3, "inner text");
  plain->SetInnerError(new VI18NError(117, 1));  // never logged: a plain error ends the chain
  middle->SetInnerError(plain);
  outer.SetInnerError(middle);
  outer.Log(nullptr, "W");

  I18NMessage::MessageParser parser;
  ASSERT_EQ(logger.texts.size(), 3u);
  std::unique_ptr<I18NMessage::Message> first(parser.FromString(logger.texts[0].c_str()));
  EXPECT_EQ(first->GetNumber(), msg::kExceptionText);
  EXPECT_EQ(logger.severities[0], 2);
  std::unique_ptr<I18NMessage::Message> second(parser.FromString(logger.texts[1].c_str()));
  EXPECT_EQ(second->GetNumber(), msg::kFileOpenFailedReason);
  EXPECT_EQ(logger.severities[1], 3);
  std::unique_ptr<I18NMessage::Message> third(parser.FromString(logger.texts[2].c_str()));
  EXPECT_EQ(third->GetNumber(), 3);
  EXPECT_EQ(third->GetFacility(), "SYST");
  EXPECT_EQ(third->GetSeverity(), 3);
  ASSERT_EQ(third->GetParameters().size(), 1u);
  EXPECT_EQ(third->GetParameters()[0].GetType(), 0);
  EXPECT_EQ(third->GetParameters()[0].GetText(), "inner text");

  outer.Log(nullptr, "");
  EXPECT_EQ(logger.severities[3], 2);  // an empty level keeps the severity
}

TEST(VI18NError, LogWithOutputRedirectsOnlyThisThread) {
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  I18NMessage::LogOutput output;
  VI18NError e(facility::kOstv, 1);
  e.Log(&output, "");
  EXPECT_TRUE(logger.texts.empty());
  e.Log(nullptr, "");
  EXPECT_EQ(logger.texts.size(), 1u);
}

// The catalogue is looked up in "Languages" below the working folder: each
// case sets the folder it means, whatever folder the test started in.
class WorkingFolderForErrorTest {
 public:
  explicit WorkingFolderForErrorTest(const std::string& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolderForErrorTest() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

TEST(VI18NError, TranslatedTextFallsBackToTheTextForm) {
  VI18NError e(facility::kOstv, msg::kExceptionText, Parameter("why"));
  std::string empty = (std::filesystem::temp_directory_path() / "no-catalogue-XXXXXX").string();
  ASSERT_NE(mkdtemp(empty.data()), nullptr);
  {
    WorkingFolderForErrorTest here(empty);
    EXPECT_EQ(e.GetTranslatedText(), e.GetMessage()->ToString());
  }
  std::filesystem::remove_all(empty);
  // With the built catalogue the text is translated: 4457 is "{0}".
  WorkingFolderForErrorTest here(OSTRAVEL_BIN_DIR);
  EXPECT_EQ(e.GetTranslatedText(), "why");
}

TEST(VI18NError, ReportToEventLog) {
  platform::RecordingEventLog sink;
  std::optional<platform::testing::ScopedEventLog> installed(std::in_place, sink);
  VI18NError seven(facility::kOstv, msg::kExceptionText, 2, Parameter("1"), Parameter("2"),
                   Parameter("3"));
  seven.GetMessage()->AddParameter("4");
  seven.GetMessage()->AddParameter("5");
  seven.GetMessage()->AddParameter("6");
  seven.GetMessage()->AddParameter("7");
  seven.SetInnerError(new PlainError(43, 5, 2));
  seven.ReportToEventLog("Wyv/extra");
  VI18NError none(0, 12);
  none.ReportToEventLog("Wyv");
  installed.reset();

  const std::vector<platform::EventRecord> records = sink.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].source, "Wyv");
  EXPECT_EQ(records[0].eventId, 4457u);
  EXPECT_EQ(records[0].type, platform::EventType::Warning);
  ASSERT_EQ(records[0].strings.size(), 6u);
  EXPECT_EQ(records[0].strings[0], "OSTV-W-4457");
  EXPECT_EQ(records[0].strings[5], "5");
  EXPECT_EQ(records[1].strings, (std::vector<std::string>{"SYST", "No such file or directory"}));
  EXPECT_EQ(records[1].type, platform::EventType::Error);
  EXPECT_EQ(records[2].strings, (std::vector<std::string>{"-", ""}));
}

}  // namespace
