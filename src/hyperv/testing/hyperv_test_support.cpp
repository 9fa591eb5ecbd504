#include "hyperv/testing/hyperv_test_support.h"

#include <fstream>
#include <sstream>

namespace hyperv::testing {

void EditFixture(platform::testing::WbemFixtureFolder& fixture, const std::string& relative,
                 const std::string& from, const std::string& to) {
  const std::string path = fixture.Path() + "/" + relative;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  const std::size_t at = content.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << relative;
  content.replace(at, from.size(), to);
  std::ofstream(path, std::ios::trunc) << content;
}

std::vector<std::string> LoggedLines(tavro::test::RecordingXLog& xlog) {
  std::vector<std::string> lines;
  for (const I18NMessage::Message& m : xlog.Snapshot()) {
    const auto& parameters = m.GetParameters();
    lines.push_back(
        std::string(m.GetFacility()) + " " + std::to_string(m.GetNumber()) + " " +
        std::to_string(m.GetSeverity()) + " " +
        (parameters.empty() ? std::string() : std::string(parameters.front().GetText())));
  }
  return lines;
}

}  // namespace hyperv::testing
