// agentdata__Result::assign and the job source's builders.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/config/pelmar_exception.h"
#include "soapH.h"

namespace {

std::string Shape(const agentdata__Result& result, struct soap* context) {
  std::string text = std::to_string(result.status) + "[";
  for (size_t i = 0; i < result.messageParams.size(); ++i) {
    text += (i ? "|" : "") + result.messageParams[i];
  }
  text += "]";
  if (result.soap != context) text += "!context";
  if (!result.result.empty()) {
    text += "(";
    for (const agentdata__Result& nested : result.result) text += Shape(nested, context);
    text += ")";
  }
  return text;
}

TEST(ResultAssign, CopiesCodeArgumentsAndNestingOfAnyDepth) {
  struct soap* context = soap_new();
  vorm::PelmarException nestedTwice(-701, std::vector<std::string>{"job", "7"});
  nestedTwice.nested.push_back(vorm::PelmarException(-307));
  vorm::PelmarException outer(-812, std::vector<std::string>{"job", "why"});
  outer.nested.push_back(vorm::PelmarException(-602));
  outer.nested.push_back(nestedTwice);
  vorm::PelmarException plain(-510, "x");
  vorm::PelmarException bare(-1);

  agentdata__CustomObject info;
  struct Case {
    const char* name;
    std::vector<std::string> paramsBefore;
    bool nestedBefore;
    const vorm::PelmarException* exception;
    const char* expected;
  } cases[] = {
      {"plain", {}, false, &plain, "-510[x]"},
      {"nested, linked to the target's context",
       {},
       false,
       &outer,
       "-812[job|why](-602[]-701[job|7](-307[]))"},
      {"earlier nesting cleared", {}, true, &plain, "-510[x]"},
      {"earlier parameters discarded", {"a", "b"}, false, &bare, "-1[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agentdata__Result result;
    result.soap = context;
    result.customInfo.push_back(info);
    result.messageParams = c.paramsBefore;
    if (c.nestedBefore) result.result.resize(2);
    for (agentdata__Result& earlier : result.result) earlier.soap = context;
    result.assign(*c.exception);
    EXPECT_EQ(Shape(result, context), c.expected);
    EXPECT_EQ(result.customInfo.size(), 1u);
  }
  soap_destroy(context);
  soap_end(context);
  soap_free(context);
}

TEST(JobSourceBuilders, AppendAfterWhatTheSourceHolds) {
  agentdata__JobSource source;
  source.addIncludes({});
  EXPECT_TRUE(source.include.empty());

  source.exclude.resize(1);
  source.addIncludes({"C:\\data", "D:\\more"});
  source.addExcludes({"C:\\data\\tmp"});
  ASSERT_EQ(source.include.size(), 2u);
  EXPECT_EQ(source.include[0].startLocation, "C:\\");
  EXPECT_EQ(source.include[1].specs.at(0).name, "more");
  ASSERT_EQ(source.exclude.size(), 2u);
  EXPECT_EQ(source.exclude[1].startLocation, "C:\\data\\");
  for (const agentdata__ObjectSelector& selector : source.include) {
    EXPECT_EQ(selector.returnTypeCode, 2);
    EXPECT_FALSE(selector.recursive);
    EXPECT_EQ(selector.soap, nullptr);  // the default source has no context
  }

  struct soap* context = soap_new();
  agentdata__JobSource linked;
  linked.soap = context;
  linked.addIncludes({"E:\\"});
  EXPECT_EQ(linked.include.at(0).soap, context);

  source.addParameter("mode", "full");
  source.addParameter("mode", "quick");
  ASSERT_EQ(source.parameters.size(), 2u);
  EXPECT_EQ(source.parameters[1].field, "mode");
  EXPECT_EQ(source.parameters[1].value, "quick");
  EXPECT_FALSE(source.parameters[1].localizeField);
  EXPECT_FALSE(source.parameters[1].localizeValue);
  soap_destroy(context);
  soap_end(context);
  soap_free(context);
}

}  // namespace
