#include "jobsupport/install_kit_version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "csl/testing/temp_folder_test.h"

namespace install_kit_version_test {

using csl::InstallKitVersionReader;

class InstallKitVersionTest : public csl::testing::TempFolderTest {
 protected:
  // The producer's side, written apart from the reader: Python scrambles.
  std::string encipher(const std::string& text) {
    const std::string script = path("encipher.py");
    std::ofstream(script) << "import sys\n"
                             "k = sys.argv[1].encode() + b'\\0'\n"
                             "t = sys.argv[2].encode()\n"
                             "print(''.join('%02X' % (b ^ k[i % 11 + 1]) for i, b in "
                             "enumerate(t)))\n";
    std::string out;
    FILE* pipe = popen(("/usr/bin/python3 " + script + " '" + InstallKitVersionReader::kDefaultKey +
                        "' '" + text + "'")
                           .c_str(),
                       "r");
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe)) out += buffer;
    pclose(pipe);
    return out;
  }
  std::string dir() const { return dir_.string(); }
};

TEST_F(InstallKitVersionTest, TheProducersTextDecodesIntoItsNumbers) {
  InstallKitVersionReader reader(dir());
  std::ofstream(reader.GetAgentKitVersionPath()) << encipher("7.12.345");
  reader.SetVersionFilePath(reader.GetAgentKitVersionPath());
  ASSERT_TRUE(reader.load());
  EXPECT_EQ(reader.major, 7);
  EXPECT_EQ(reader.minor, 1);
  EXPECT_EQ(reader.revision, 2);
  EXPECT_EQ(reader.versionText, "7.12.345");
  EXPECT_EQ(reader.decipherVersionLine(std::string(21, 'A')).size(), 10u);
  // Twelve characters: the twelfth passes the key's terminator unchanged.
  EXPECT_EQ(reader.decipherVersionLine(encipher("10.23.456789")), "10.23.456789");
}

TEST_F(InstallKitVersionTest, MalformedVersionsAreNotLoaded) {
  for (const char* text : {"7.1.345", "7.123.4", "7.12", "7.12.3.4", "x.12.3", "7.1x.3"}) {
    SCOPED_TRACE(text);
    InstallKitVersionReader reader(dir());
    std::ofstream(reader.GetAgentKitVersionPath()) << encipher(text);
    reader.SetVersionFilePath(reader.GetAgentKitVersionPath());
    EXPECT_FALSE(reader.load());
    EXPECT_FALSE(reader.loaded);
  }
}

TEST_F(InstallKitVersionTest, UpgradeResultsCopyTheNewKitUnlessItIsEmpty) {
  InstallKitVersionReader reader(dir());
  std::string oldVersion, newVersion;
  EXPECT_EQ(reader.GetUpgradeResults(oldVersion, newVersion),
            InstallKitVersionReader::kNoVersionFile);

  std::ofstream(reader.GetAgentKitVersionPath()) << encipher("7.12.345");
  std::ofstream(reader.GetNewKitVersionPath()).flush();
  EXPECT_EQ(reader.GetUpgradeResults(oldVersion, newVersion), InstallKitVersionReader::kFailed);
  std::ifstream agent(reader.GetAgentKitVersionPath());
  std::string line;
  std::getline(agent, line);
  EXPECT_EQ(line + "\n", encipher("7.12.345"));  // nothing copied

  std::ofstream(reader.GetNewKitVersionPath()) << encipher("8.01.2");
  EXPECT_EQ(reader.GetUpgradeResults(oldVersion, newVersion), InstallKitVersionReader::kSuccess);
  EXPECT_EQ(oldVersion, "7.12.345");
  EXPECT_EQ(newVersion, "8.01.2");
  InstallKitVersionReader installed(dir());
  installed.SetVersionFilePath(installed.GetAgentKitVersionPath());
  ASSERT_TRUE(installed.load());
  EXPECT_EQ(installed.versionText, "8.01.2");

  // An unreadable new kit is still copied, and reads "???".
  std::ofstream(reader.GetNewKitVersionPath()) << "ZZ\n";
  EXPECT_EQ(reader.GetUpgradeResults(oldVersion, newVersion), InstallKitVersionReader::kSuccess);
  EXPECT_EQ(newVersion, "???");
  reader.deleteNewKitVersionFile();
  EXPECT_FALSE(std::ifstream(reader.GetNewKitVersionPath()).good());
}

}  // namespace install_kit_version_test
