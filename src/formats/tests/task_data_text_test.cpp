#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "csl/agent_utils.h"
#include "csl/i18n_message.h"
#include "csl/io_buffer.h"
#include "csl/testing/test_support.h"
#include "formats/task_data.h"
#include "formats/task_key_table.h"
#include "ovccl/signature.h"
#include "ovccl/string_utils.h"
#include "plugins/plugins.h"
#include "task_data_test_support.h"

namespace {

using task_data_test::readBytes;
using task_data_test::writeBytes;

class TaskDataText : public task_data_test::TempFolderTest {};

// The objects of the sample job file, set in an order unlike the file's.
void fillExample(VTaskData& data) {
  ASSERT_EQ(data.SetValue(10010, "Primary"), 1);
  ASSERT_EQ(data.SetValue(213, "Nightly"), 1);
  ASSERT_EQ(data.SetValue(1003, "C:\\Data"), 1);
  ASSERT_EQ(data.SetChoiceIndex(1005, 0), 1);
}

TEST_F(TaskDataText, ExampleFileIsWrittenByteForByte) {
  VTaskData data(path("Nightly.wyvc"));
  fillExample(data);
  const int written = data.SaveToFile("");
  const std::string expected = readBytes(task_data_test::fixturePath("example.wyvc"));
  ASSERT_EQ(written, static_cast<int>(expected.size()));
  EXPECT_EQ(std::system(("cmp -s '" + task_data_test::fixturePath("example.wyvc") + "' '" +
                         path("Nightly.wyvc") + "'")
                            .c_str()),
            0);
  // Task-data files hold enciphered passwords: owner only.
  struct stat info {};
  ASSERT_EQ(::stat(path("Nightly.wyvc").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Saving again, and saving what was loaded, gives the same bytes.
  std::string first, second;
  data.Serialize(first, 0);
  data.Serialize(second, 0);
  EXPECT_EQ(first, second);
  VTaskData loaded(task_data_test::fixturePath("example.wyvc"));
  ASSERT_EQ(loaded.LoadFromFile(""), 1);
  EXPECT_EQ(loaded.formatVersion, 860);
  EXPECT_EQ(loaded.agentVersion, "8.60.8791");
  EXPECT_EQ(loaded.kindMask, 1);
  EXPECT_EQ(loaded.entries().size(), 4u);
  ASSERT_GT(loaded.SaveToFile(path("again.wyvc")), 0);
  EXPECT_EQ(readBytes(path("again.wyvc")), expected);

  // The header goes first, verbatim, followed by a line end.
  data.headerText = "// Nightly job\r\n// do not edit";
  std::string withHeader;
  data.Serialize(withHeader, 0);
  EXPECT_EQ(withHeader, "// Nightly job\r\n// do not edit\r\n" + expected);
  std::string withoutHeader;
  EXPECT_EQ(data.Serialize(withoutHeader, 1), static_cast<int>(expected.size()));
  EXPECT_EQ(withoutHeader, expected);
}

TEST_F(TaskDataText, DigestIsSha1OfTheTextWithoutHeader) {
  VTaskData data(path("job.wyvc"));
  fillExample(data);
  data.headerText = "// header line";
  ASSERT_GT(data.SaveToFile(""), 0);
  const size_t headerBytes = data.headerText.size() + 2;
  const std::string sum = task_data_test::commandOutput(
      "tail -c +" + std::to_string(headerBytes + 1) + " '" + path("job.wyvc") + "' | sha1sum");
  std::unique_ptr<unsigned char[]> digest(data.digest());
  EXPECT_EQ(ovccl::Signature::toHex(digest.get()), sum.substr(0, 40));

  VTaskData other;
  fillExample(other);
  other.headerText = "// something else entirely\r\n";
  std::unique_ptr<unsigned char[]> otherDigest(other.digest());
  EXPECT_EQ(ovccl::Signature::toHex(otherDigest.get()), sum.substr(0, 40));
  other.SetValue(213, "Weekly");
  std::unique_ptr<unsigned char[]> changed(other.digest());
  EXPECT_NE(ovccl::Signature::toHex(changed.get()), sum.substr(0, 40));
}

TEST_F(TaskDataText, LongValueSplitsIntoPiecesAndReadsBack) {
  std::string value;
  for (int i = 0; i < 200; ++i) value += static_cast<char>('a' + i % 26);
  VTaskData data;
  ASSERT_EQ(data.SetValue(213, value), 1);
  std::string text;
  data.Serialize(text, 1);
  const std::string head =
      "BuildVersion = 8.60.8791\r\n\r\nWyvCVersion = 860\r\n\r\nType = 1\r\n\r\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  const std::string expected = "Description = " + value.substr(0, 64) + "\"-\r\n\"" +
                               value.substr(64, 78) + "\"-\r\n\"" + value.substr(142) + "\r\n\r\n";
  EXPECT_EQ(text.substr(head.size()), expected);
  // Physical lines of 80, 81 and 59 characters.
  EXPECT_EQ(expected.find("\r\n"), 80u);
  EXPECT_EQ(expected.find("\r\n", 82) - 82, 81u);
  EXPECT_EQ(expected.find("\r\n", 82 + 83) - (82 + 83), 59u);

  VTaskData back;
  ASSERT_TRUE(back.Deserialize(text, 0));
  std::string read;
  ASSERT_EQ(back.GetValue(213, read), 1);
  EXPECT_EQ(read, value);

  // A piece that waits for a continuation which does not come is dropped.
  VTaskData dropped;
  ASSERT_TRUE(dropped.Deserialize("Description = abc\"-\r\nDiagnostics = True\r\n", 0));
  EXPECT_EQ(dropped.GetRawValue(213, read), 0);
  EXPECT_EQ(dropped.GetRawValue(103, read), 1);
}

TEST_F(TaskDataText, SectionsAreClosedAndOpenedAsNamesChange) {
  VTaskData data;
  ASSERT_EQ(data.SetValue(10210, "dialer"), 1);  // Server0.DialUp.Username
  ASSERT_EQ(data.SetBool(10320, true), 1);       // Server0.Encrypted
  ASSERT_EQ(data.SetValue(10011, "Second"), 1);  // Server1.Name
  std::string text;
  data.Serialize(text, 1);
  EXPECT_EQ(text,
            "BuildVersion = 8.60.8791\r\n\r\nWyvCVersion = 860\r\n\r\nType = 1\r\n\r\n"
            "Server0 {\r\n"
            "  DialUp {\r\n"
            "    Username = dialer\r\n"
            "  }\r\n"
            "\r\n"
            "  Encrypted = True\r\n"
            "}\r\n"
            "Server1 {\r\n"
            "  Name = Second\r\n"
            "}\r\n"
            "\r\n");

  VTaskData inventory;
  inventory.kindMask = 2;
  ASSERT_EQ(inventory.SetValue(20700, "eth0"), 1);      // Hardware.Network00.Card
  ASSERT_EQ(inventory.SetValue(23200, "backup01"), 1);  // Software.ComputerName
  inventory.Serialize(text, 1);
  EXPECT_EQ(text,
            "BuildVersion = 8.60.8791\r\n\r\nWyvCVersion = 860\r\n\r\nType = 2\r\n\r\n"
            "Hardware {\r\n"
            "  Network00 {\r\n"
            "    Card = eth0\r\n"
            "  }\r\n"
            "}\r\n"
            "Software {\r\n"
            "  ComputerName = backup01\r\n"
            "}\r\n"
            "\r\n");

  // A key without a name in the object's version cannot be written: an
  // empty line would lose its value, so the text fails as a whole.
  VTaskData old;
  old.formatVersion = 700;
  ASSERT_EQ(old.SetValue(2053, "secret-mount"), 1);  // Restore.Mount, version 700 only
  ASSERT_EQ(old.SetValue(2001, "vault"), 1);         // Restore.Source
  old.formatVersion = 860;
  EXPECT_EQ(old.Serialize(text, 1), 0);
  EXPECT_EQ(text, "");
}

// The continuation marks are the format's own: a value may hold them, and
// whatever a value holds comes back after a save and a load. The corpus puts
// the marks, comment slashes and braces at every position around the
// 78-byte split, plus random texts of those characters.
TEST_F(TaskDataText, EveryValueSurvivesSaveAndLoad) {
  std::vector<std::string> corpus = {
      "say \"-\" here", "ends in \"-", "\"-",       "\"-\"-\"-", "\"",    "-",
      "a\"-b",          "\"-\"",       "x{",        "{",         "}",     "http://host//path",
      "a//b",           "///",         "= x = \"-", "\"- // {",  "a \"-", std::string(300, '-'),
  };
  for (const char* mark : {"\"-", "\"-\"", "//", "{", "\""}) {
    for (size_t at = 50; at < 180; ++at) {
      std::string value(at, 'v');
      corpus.push_back(value + mark);
      corpus.push_back(value + mark + "tail");
    }
  }
  std::mt19937 random(57);
  const std::string alphabet = "ab\"-/{} =";
  for (int i = 0; i < 2000; ++i) {
    std::string value(random() % 250, ' ');
    for (char& c : value) c = alphabet[random() % alphabet.size()];
    corpus.push_back(value);
  }
  for (const int key : {213, 10013}) {  // at the top level, and in a section
    for (const std::string& raw : corpus) {
      const std::string value = ovccl::trim(raw);
      VTaskData data;
      ASSERT_EQ(data.SetRawValue(key, value), 1) << value;
      std::string saved;
      ASSERT_GT(data.Serialize(saved, 0), 0);
      VTaskData loaded;
      ASSERT_TRUE(loaded.Deserialize(saved, 0)) << saved;
      std::string read;
      ASSERT_EQ(loaded.GetRawValue(key, read), 1) << saved;
      EXPECT_EQ(read, value) << saved;
      EXPECT_EQ(loaded.entries().size(), 1u) << saved;
      std::string again;
      loaded.Serialize(again, 0);
      EXPECT_EQ(again, saved);
    }
  }
}

TEST_F(TaskDataText, ASettingWithoutANameFailsTheSave) {
  const std::string file = path("job.wyvc");
  writeBytes(file, "WyvCVersion = 860\r\nDescription = old\r\n");
  VTaskData data(file);
  ASSERT_EQ(data.SetRawValue(213, "new"), 1);
  ASSERT_EQ(data.SetRawValue(800, "nameless"), 1);
  std::string text = "left";
  EXPECT_EQ(data.Serialize(text, 0), 0);
  EXPECT_EQ(text, "");
  EXPECT_LE(data.SaveToFile(""), 0);
  EXPECT_EQ(readBytes(file), "WyvCVersion = 860\r\nDescription = old\r\n");
  IoBuffer* buffer = allocIoBuffer(4096);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(data.SaveToBuffer(buffer), 0);
  EXPECT_EQ(buffer->used, 0u);
  freeIoBuffer(buffer);
}

TEST_F(TaskDataText, ReadingRules) {
  VTaskData data;
  ASSERT_TRUE(
      data.Deserialize("// comment line\n"
                       "\n"
                       "WyvCVersion = 860\n"
                       "backup.include = C:\\Data // the data\n"
                       "BACKUP.EXCLUDE  = *.tmp\r\n"
                       "Server3 { // third\n"
                       "  Name = Third\n"
                       "  DialUp {\n"
                       "    Username = u\n"
                       "  }\n"
                       "  Account = \"quoted\" = still value\n"
                       "} // end\n"
                       "}\n"
                       "Description = first\n"
                       "Description = second\n"
                       "Backup.Destination =\n"
                       "Retention1 {\n"
                       "  Name = kept open\n",
                       0));
  struct Expect {
    int key;
    const char* value;
  } expects[] = {
      {1003, "C:\\Data"},
      {1004, "*.tmp"},
      {10013, "Third"},
      {10213, "u"},
      {10063, "\"quoted\" = still value"},
      {213, "second"},
      {1001, ""},
      {11011, "kept open"},
  };
  for (const auto& e : expects) {
    std::string value;
    EXPECT_EQ(data.GetRawValue(e.key, value), 1) << e.key;
    EXPECT_EQ(value, e.value) << e.key;
  }
  EXPECT_EQ(data.entries().size(), std::size(expects));

  // Only comments and empty lines: loaded, nothing held, the old defaults.
  VTaskData empty;
  EXPECT_TRUE(empty.Deserialize("// nothing\r\n\r\n   \r\n// more\r\n", 0));
  EXPECT_TRUE(empty.entries().empty());
  EXPECT_EQ(empty.formatVersion, 101);
  EXPECT_EQ(empty.kindMask, 1);
  EXPECT_EQ(empty.agentVersion, "");

  // Empty values by type.
  struct EmptyValue {
    const char* name;
    bool accepted;
  } emptyValues[] = {
      {"Description", true}, {"Enc_Password", true}, {"Backup.Include", true}, {"Priority", true},
      {"Diagnostics", true}, {"TimeSkew", false},    {"Backup.Type", false},
  };
  for (const auto& e : emptyValues) {
    VTaskData d;
    EXPECT_EQ(d.Deserialize(std::string("WyvCVersion = 860\n") + e.name + " =\n", 0), e.accepted)
        << e.name;
  }

  // Sections nest deeper than any name of the table when reading.
  VTaskData deep;
  EXPECT_FALSE(deep.Deserialize("A {\nB {\nC {\nName = x\n}\n}\n}\n", 0));
  EXPECT_EQ(deep.errorLine, 4);
}

// Each text is loaded from a file; the load stops at the expected line and
// reports it twice through the message logger.
TEST_F(TaskDataText, LoadErrorsStopAtTheRefusedLine) {
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* errorText;
  } cases[] = {
      {"empty file", "", 0, ""},
      {"unknown name",
       "WyvCVersion = 860\r\nDescription = ok\r\nNo_Such_Key = 1\r\nDiagnostics = 1\r\n", 3,
       "No_Such_Key = 1"},
      {"no equals sign", "WyvCVersion = 860\r\n  just words  \r\n", 2, "just words"},
      {"boolean maybe", "Diagnostics = maybe\r\n", 1, "Diagnostics = maybe"},
      {"newer format", "// new\r\nWyvCVersion = 861\r\n", 2, "WyvCVersion = 861"},
      {"byte-order mark", "\xEF\xBB\xBFWyvCVersion = 860\r\n", 1, "\xEF\xBB\xBFWyvCVersion = 860"},
      {"version-600 key before any version", "Enc_Password_Hint = hint\r\nWyvCVersion = 860\r\n", 1,
       "Enc_Password_Hint = hint"},
      {"section header row", "#Backup = x\r\n", 1, "#Backup = x"},
      {"empty name", "WyvCVersion = 860\r\nDescription = d\r\n= value\r\n", 3, "= value"},
      {"empty name in a section", "WyvCVersion = 860\r\nServer3 {\r\n  = value\r\n", 3, "= value"},
      {"second version line", "WyvCVersion = 860\r\nWyvCVersion = 600\r\n", 2, "WyvCVersion = 600"},
      {"same version twice", "WyvCVersion = 860\r\nWyvCVersion = 860\r\n", 2, "WyvCVersion = 860"},
      {"name followed by more words", "WyvCVersion = 860\r\nDescription of the job = v\r\n", 2,
       "Description of the job = v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(path("bad.wyvc"), c.text);
    csl_test::RecordingLogger logger;
    I18NMessage::ThreadLoggerOverride use(&logger);
    VTaskData data(path("bad.wyvc"));
    EXPECT_EQ(data.LoadFromFile(""), 0);
    EXPECT_EQ(data.errorLine, c.line);
    EXPECT_EQ(data.errorText, c.errorText);
    ASSERT_EQ(csl_test::LoggedNumbers(logger), "4783 4783 ");
    EXPECT_EQ(logger.severities, (std::vector<int>{3, 3}));
    EXPECT_NE(logger.texts[0].find(path("bad.wyvc")), std::string::npos);
    EXPECT_NE(logger.texts[1].find(std::to_string(c.line)), std::string::npos);

    // The quiet form reports nothing.
    csl_test::RecordingLogger quiet;
    I18NMessage::ThreadLoggerOverride useQuiet(&quiet);
    VTaskData again(path("bad.wyvc"));
    EXPECT_EQ(again.LoadFile("", 0), 0);
    EXPECT_TRUE(quiet.texts.empty());
  }

  // Lines before the refused one stay applied.
  writeBytes(path("partial.wyvc"), "WyvCVersion = 860\nDescription = kept\nBogus = 1\n");
  VTaskData partial(path("partial.wyvc"));
  EXPECT_EQ(partial.LoadFile("", 0), 0);
  std::string value;
  EXPECT_EQ(partial.GetRawValue(213, value), 1);
  EXPECT_EQ(value, "kept");
}

TEST_F(TaskDataText, FilesThatCannotBeReadGiveMinusOneWithoutMessages) {
  csl_test::RecordingLogger logger;
  I18NMessage::ThreadLoggerOverride use(&logger);
  VTaskData missing(path("missing.wyvc"));
  EXPECT_EQ(missing.LoadFromFile(""), -1);
  EXPECT_EQ(missing.LoadFromFile(dir_.string()), -1);  // a folder
  // One byte over 64 MiB (sparse, so nothing is really written).
  ASSERT_EQ(::truncate((writeBytes(path("big.wyvc"), "x"), path("big.wyvc")).c_str(),
                       VTaskData::kMaxTextSize + 1),
            0);
  EXPECT_EQ(missing.LoadFromFile(path("big.wyvc")), -1);
  EXPECT_TRUE(logger.texts.empty());
}

TEST_F(TaskDataText, BuffersAreReadUpToTheCountOrAZeroByte) {
  const std::string text = "WyvCVersion = 860\r\nDescription = from buffer\r\n";
  // Exactly the counted bytes: any read or write past them is caught.
  std::vector<uint8_t> bytes(text.begin(), text.end());
  IoBuffer buffer{};
  buffer.dataStart = bytes.data();
  buffer.used = bytes.size();
  VTaskData data;
  ASSERT_EQ(data.LoadBuffer(&buffer), 1);
  std::string value;
  EXPECT_EQ(data.GetRawValue(213, value), 1);
  EXPECT_EQ(value, "from buffer");

  std::string cut = "Diagnostics = 1\n";
  cut += '\0';
  cut += "Bogus line\n";
  std::vector<uint8_t> withZero(cut.begin(), cut.end());
  buffer.dataStart = withZero.data();
  buffer.used = withZero.size();
  VTaskData zero;
  EXPECT_EQ(zero.LoadBuffer(&buffer), 1);

  csl_test::RecordingLogger logger;
  I18NMessage::ThreadLoggerOverride use(&logger);
  buffer.used = 0;
  VTaskData none("stored.wyvc", 1);
  EXPECT_EQ(none.LoadFromBuffer(&buffer), 0);
  EXPECT_EQ(none.errorLine, 0);
  buffer.used = static_cast<uint64_t>(VTaskData::kMaxTextSize) + 1;  // never read
  EXPECT_EQ(none.LoadFromBuffer(&buffer), 0);
  EXPECT_EQ(none.LoadFromBuffer(nullptr), 0);
  EXPECT_EQ(csl_test::LoggedNumbers(logger), "4783 4783 4783 4783 4783 4783 ");
  EXPECT_NE(logger.texts[0].find("stored.wyvc"), std::string::npos);
}

TEST_F(TaskDataText, SaveToBufferNeedsRoomForTheWholeText) {
  VTaskData data;
  fillExample(data);
  const std::string expected = readBytes(task_data_test::fixturePath("example.wyvc"));
  std::unique_ptr<IoBuffer, int (*)(IoBuffer*)> small(allocIoBuffer(expected.size() - 1),
                                                      &freeIoBuffer);
  ASSERT_TRUE(small);
  if (small->freeSpace >= expected.size()) small->freeSpace = expected.size() - 1;
  EXPECT_EQ(data.SaveToBuffer(small.get()), 0);
  EXPECT_EQ(small->used, 0u);
  std::unique_ptr<IoBuffer, int (*)(IoBuffer*)> big(allocIoBuffer(expected.size() + 100),
                                                    &freeIoBuffer);
  ASSERT_TRUE(big);
  EXPECT_EQ(data.SaveToBuffer(big.get()), static_cast<int>(expected.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(big->dataStart), big->used), expected);
  VTaskData back;
  EXPECT_EQ(back.LoadBuffer(big.get()), 1);
  EXPECT_EQ(back.entries().size(), 4u);
}

TEST_F(TaskDataText, LoadSideEffectsSetOracleHome) {
  writeBytes(path("oracle.wyvc"),
             "WyvCVersion = 860\r\nPlugin2 {\r\n  Path = /opt/oracle/home\r\n}\r\n");
  VTaskData quiet(path("oracle.wyvc"));
  const std::string before = csl::oracleHomeAssignment();
  ASSERT_EQ(quiet.LoadFile("", 0), 1);
  EXPECT_EQ(csl::oracleHomeAssignment(), before);
  VTaskData loud(path("oracle.wyvc"));
  ASSERT_EQ(loud.LoadFromFile(""), 1);
  EXPECT_EQ(csl::oracleHomeAssignment(), "ORACLE_HOME=/opt/oracle/home");
  std::string value;
  EXPECT_EQ(loud.GetRawValue(13202, value), 1);
}

// The only test that loads "Plugins" with side effects: the registry is
// configured once per process, by exactly one of two loads at once.
TEST_F(TaskDataText, PluginListConfiguresTheRegistryOnce) {
  writeBytes(path("a.wyvc"), "Plugins = Alpha\r\n");
  writeBytes(path("b.wyvc"), "Plugins = Beta\r\n");
  VTaskData quiet(path("a.wyvc"));
  ASSERT_EQ(quiet.LoadFile("", 0), 1);
  EXPECT_EQ(quiet.pluginsText, "");
  EXPECT_EQ(IPlugins::instance().pluginsString(), "");

  VTaskData a(path("a.wyvc")), b(path("b.wyvc"));
  std::thread ta([&] { EXPECT_EQ(a.LoadFromFile(""), 1); });
  std::thread tb([&] { EXPECT_EQ(b.LoadFromFile(""), 1); });
  ta.join();
  tb.join();
  EXPECT_NE(a.pluginsText.empty(), b.pluginsText.empty());
  const std::string configured = a.pluginsText.empty() ? b.pluginsText : a.pluginsText;
  EXPECT_EQ(IPlugins::instance().pluginsString(), configured);

  writeBytes(path("c.wyvc"), "Plugins = Gamma\r\n");
  VTaskData c(path("c.wyvc"));
  ASSERT_EQ(c.LoadFromFile(""), 1);
  EXPECT_EQ(c.pluginsText, "");
  EXPECT_EQ(IPlugins::instance().pluginsString(), configured);
  for (VTaskData* d : {&a, &b, &c}) {
    std::string value;
    EXPECT_EQ(d->GetRawValue(kTaskKeyPlugins, value), 1);
  }
}

TEST_F(TaskDataText, TracesNeverShowSecrets) {
  task_data_test::TraceRecorder traces;
  VTaskData data;
  ASSERT_TRUE(
      data.Deserialize("WyvCVersion = 860\nRunAs.Password = hunter2\nServer0 {\n  Password = "
                       "s3rv3r\n}\nRunAs.Username = "
                       "operator\nDescription = visible\n",
                       1));
  std::string text;
  data.Serialize(text, 0);
  const std::string all = traces.all();
  EXPECT_NE(all.find("visible"), std::string::npos);
  EXPECT_NE(all.find("RunAs.Password = ***"), std::string::npos);
  for (const char* secret : {"hunter2", "s3rv3r", "operator"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

TEST_F(TaskDataText, TaskNameIsTheFileBaseName) {
  EXPECT_EQ(VTaskData(path("Nightly Job.wyvc")).GetTaskName(), "Nightly Job");
  EXPECT_EQ(VTaskData("C:\\Jobs\\Weekly.wyvc", 1).GetTaskName(), "Weekly");
  EXPECT_EQ(VTaskData("Global.wyvc", 1).GetTaskName(), "Global");
}

}  // namespace
