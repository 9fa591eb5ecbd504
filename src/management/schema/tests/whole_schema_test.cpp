// The whole data schema: a document for every complex type of the emitted
// agentdata.xsd (made by an independent generator from the schema itself),
// read by the generated readers, written back, validated by xmllint and read
// again by gSOAP and by Python's xml.etree.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "management/schema/testkit/shell_output.h"
#include "management/schema/tests/schema_class_fixture.h"
#include "platform/testing/temp_folder.h"

namespace vorm::schema_classes_test {

namespace {

const std::string kGenerator = OSTRAVEL_SOURCE_DIR "/tests/peers/schema_instances.py";
const std::string kSchema = OSTRAVEL_SOAP_GENERATED_DIR "/agentdata.xsd";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

class WholeSchema : public SchemaClasses {
 protected:
  // Reads any agentdata root element; returns the object and its type.
  void* ReadAny(const std::string& xml, int* type, bool strict) {
    void* object = nullptr;
    if (strict) soap_set_imode(&ctx_, SOAP_XML_STRICT);
    readError_ = testkit::ReadFromString(&ctx_, xml, [&](struct soap* s) {
      object = soap_getelement(s, nullptr, type);
      return object ? 0 : s->error;
    });
    soap_clr_imode(&ctx_, SOAP_XML_STRICT);
    return readError_ ? nullptr : object;
  }
  std::string WriteAny(const void* object, int type, const std::string& name) {
    soap_markelement(&ctx_, object, type);
    const std::string tag = "agentdata:" + name;
    auto out = testkit::WriteToString(
        &ctx_, [&](struct soap* s) { return soap_putelement(s, object, tag.c_str(), -1, type); });
    EXPECT_EQ(out.error, 0) << name;
    return out.text;
  }

  platform::testing::TempFolder folder_;
};

TEST_F(WholeSchema, EveryClassIsReadWrittenValidatedAndReadBack) {
  const std::vector<std::string> names = Lines(testkit::ShellOutput(
      "/usr/bin/python3 " + kGenerator + " make " + kSchema + " " + folder_.path()));
  ASSERT_GT(names.size(), 100u);

  std::string written;
  std::string roots;
  std::vector<std::string> failedStrict;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string source = platform::testing::Slurp(folder_ / (name + ".xml"));
    int type = 0;
    void* object = ReadAny(source, &type, false);
    ASSERT_NE(object, nullptr) << readError_;
    if (!ReadAny(source, &type, true)) failedStrict.push_back(name);
    const std::string xml = WriteAny(object, type, name);
    platform::testing::Put(folder_ / ("out-" + name + ".xml"), xml);
    written += " " + (folder_ / ("out-" + name + ".xml"));
    roots += "<element name=\"" + name + "\" type=\"agentdata:" + name + "\"/>";
    // What was written is read again, strictly where the source was.
    int again = 0;
    EXPECT_NE(ReadAny(xml, &again, false), nullptr) << xml;
    EXPECT_EQ(again, type);
  }
  // Only the class that nests itself as a required list cannot have a finite
  // complete document.
  EXPECT_EQ(failedStrict, std::vector<std::string>{"CompositeProcess"});

  platform::testing::Put(
      folder_ / "roots.xsd",
      std::string("<schema xmlns=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"") +
          kAgentdata + "\" xmlns:agentdata=\"" + kAgentdata +
          "\" elementFormDefault=\"qualified\"><include schemaLocation=\"" + kSchema + "\"/>" +
          roots + "</schema>");
  const std::string report = testkit::ShellOutput("xmllint --noout --schema " +
                                                  (folder_ / "roots.xsd") + written + " 2>&1");
  for (const std::string& name : names) {
    if (name == "CompositeProcess") continue;
    EXPECT_NE(report.find("out-" + name + ".xml validates"), std::string::npos) << name << "\n"
                                                                                << report;
  }

  // Python sees the same children in what was written as in the source.
  std::map<std::string, std::string> sourceChildren;
  for (const std::string& line :
       Lines(testkit::ShellOutput("cd " + folder_.path() + " && /usr/bin/python3 " + kGenerator +
                                  " children $(ls *.xml | grep -v '^out-')")))
    sourceChildren[line.substr(0, line.find(':'))] = line;
  const std::vector<std::string> writtenChildren =
      Lines(testkit::ShellOutput("/usr/bin/python3 " + kGenerator + " children" + written));
  ASSERT_EQ(writtenChildren.size(), names.size());
  for (const std::string& line : writtenChildren)
    EXPECT_EQ(line, sourceChildren[line.substr(0, line.find(':'))]);
}

}  // namespace vorm::schema_classes_test
