#include "patterns/secure_property_set_serialization_strategy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "csl/i18n_message.h"
#include "patterns/base64_encoder.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/memory_stream.h"
#include "patterns/tests/example_property_set.h"
#include "patterns/win/file_stream.h"
#include "patterns/win/protected_out_stream.h"
#include "patterns/xlog_writer_interface.h"
#include "platform/data_protection.h"
#include "platform/testing/temp_folder.h"

namespace patterns {
namespace {

using platform::testing::TempFolder;

class RecordingLog : public XLogWriterInterface {
 public:
  void Write(const I18NMessage::Message& message) override {
    std::string text = message.GetFacility() + "-" + std::to_string(message.GetNumber()) + "-" +
                       std::to_string(message.GetSeverity());
    for (const auto& p : message.GetParameters()) text += "|" + p.GetText();
    entries.push_back(text);
  }
  std::vector<std::string> entries;
};

// A strategy protecting with the key of one folder, as one machine would.
struct Machine {
  explicit Machine(const std::string& key_folder) : keys(key_folder) {}
  platform::DataProtection keys;
  RecordingLog log;
  SecurePropertySetSerializationStrategy strategy{
      [this](OutStreamInterface& target) {
        return std::make_shared<win::ProtectedOutStream>(target, keys);
      },
      [this](OutStreamInterface& target) {
        return std::make_shared<win::UnprotectedOutStream>(target, keys);
      },
      log};

  std::string Write(const PropertyReaderInterface& set, std::int32_t format = 0) {
    JSONPropertySetSerializer serializer(strategy, format);
    MemoryStream out;
    serializer.Serialize(set, out);
    return std::string(out.GetBuffer().begin(), out.GetBuffer().end());
  }
  InMemoryPropertySet Read(const std::string& text) {
    JSONPropertySetSerializer serializer(strategy, 0);
    ArrayStream<char> in(text.data(), text.size());
    InMemoryPropertySet set;
    serializer.Deserialize(in, set);
    return set;
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  lines.push_back(text.substr(start));
  return lines;
}

TEST(SecureStrategyTest, ExampleFileWithProtectedPassword) {
  TempFolder temp;
  Machine machine(temp / "keys");
  InMemoryPropertySet set = testing::ExampleSet();

  const std::string text = machine.Write(set);
  const auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 12u);
  const std::vector<std::string> fixed = {"{",
                                          "    \"Enabled\": true,",
                                          "    \"Hosts\": [",
                                          "        \"alpha\",",
                                          "        \"beta\"",
                                          "    ],",
                                          "    \"Limits\": {",
                                          "        \"Count\": 2",
                                          "    },",
                                          "",
                                          "    \"Port\": 5444",
                                          "}"};
  for (std::size_t i = 0; i < 12; ++i) {
    if (i != 9) {
      EXPECT_EQ(lines[i], fixed[i]) << i;
    }
  }
  const std::string prefix = "    \"Password$\": \"";
  ASSERT_EQ(lines[9].rfind(prefix, 0), 0u);
  ASSERT_EQ(lines[9].substr(lines[9].size() - 2), "\",");
  const std::string encoded = lines[9].substr(prefix.size(), lines[9].size() - prefix.size() - 2);
  EXPECT_EQ(encoded.find("s3cret"), std::string::npos);

  InMemoryPropertySet back = machine.Read(text);
  EXPECT_TRUE(PropertySetsEqual(back, set));
  platform::testing::Put(temp / "secure.json", text);
  EXPECT_EQ(
      std::system(
          ("/usr/bin/python3 -m json.tool " + (temp / "secure.json") + " > /dev/null").c_str()),
      0);
  EXPECT_TRUE(machine.log.entries.empty());
  // The strategy changed only the written copy.
  EXPECT_EQ(set.Find("Password")->GetSecureString(0).view(), "s3cret");
}

TEST(SecureStrategyTest, EmptyAndListedSecrets) {
  TempFolder temp;
  Machine machine(temp / "keys");
  InMemoryPropertySet set;
  const SecureString secrets[] = {SecureString(""), SecureString("two")};
  set.Set("List", PropertyValue(secrets, 2));
  set.Set("Empty", PropertyValue(SecureString("")));
  const std::string compact = machine.Write(set, 1);
  EXPECT_EQ(compact.find("\"Empty$\":\"\""), std::string::npos);  // an empty secret is still a blob
  InMemoryPropertySet back = machine.Read(compact);
  EXPECT_TRUE(PropertySetsEqual(back, set));
  // An empty text under a "$" name is an empty secret.
  InMemoryPropertySet empty = machine.Read("{\"T$\": \"\"}");
  EXPECT_TRUE(*empty.Find("T") == PropertyValue(SecureString("")));
}

TEST(SecureStrategyTest, ForeignOrDamagedSecretsBecomeNull) {
  TempFolder temp;
  Machine here(temp / "here");
  Machine there(temp / "there");
  InMemoryPropertySet set;
  set.Set("A", PropertyValue(SecureString("alpha")));
  set.Set("B", PropertyValue(SecureString("beta")));
  WriteString(set, "Plain", "kept");
  const std::string text = here.Write(set);

  InMemoryPropertySet read = there.Read(text);
  EXPECT_EQ(read.Find("A")->Kind(), NullValue);
  EXPECT_EQ(read.Find("B")->Kind(), NullValue);
  EXPECT_EQ(ReadString(read, "Plain"), "kept");
  ASSERT_EQ(there.log.entries.size(), 4u);
  EXPECT_EQ(there.log.entries[0], "PLIB-8383-2|Failed to decrypt property 'A':");
  EXPECT_EQ(there.log.entries[1],
            "PLIB-8383-3|Failed to unprotect data; The data is invalid for the machine key in '" +
                (temp / "there") + "'");
  EXPECT_EQ(there.log.entries[2], "PLIB-8383-2|Failed to decrypt property 'B':");

  InMemoryPropertySet bad = here.Read("{\"Token$\": \"not base64!\"}");
  EXPECT_EQ(bad.Find("Token")->Kind(), NullValue);
  ASSERT_EQ(here.log.entries.size(), 2u);
  EXPECT_EQ(here.log.entries[1], "PLIB-8383-3|The provided base-64 string of length 11 is invalid");
}

TEST(SecureStrategyTest, ForeignSecretsAreWrittenBackAsStored) {
  // A key folder lost or moved: what the other key cannot decipher reads as
  // null, and a write of the set (another section changed) keeps it as it
  // was stored, so the right key still deciphers it afterwards.
  TempFolder temp;
  Machine here(temp / "here");
  InMemoryPropertySet set;
  set.Set("A", PropertyValue(SecureString("alpha")));
  const SecureString list[] = {SecureString("one"), SecureString("two")};
  set.Set("List", PropertyValue(list, 2));
  auto host = std::make_shared<InMemoryPropertySet>();
  host->Set("Password", PropertyValue(SecureString("host-secret")));
  WritePropertySet(set, "HostA", host);
  const std::string stored = here.Write(set);

  platform::DataProtection keys(temp / "there");
  RecordingLog log;
  SecurePropertySetSerializationStrategy strategy{
      [&](OutStreamInterface& target) {
        return std::make_shared<win::ProtectedOutStream>(target, keys);
      },
      [&](OutStreamInterface& target) {
        return std::make_shared<win::UnprotectedOutStream>(target, keys);
      },
      log, "/etc/agent/Settings.cfg"};
  JSONPropertySetSerializer serializer(strategy, 0);
  ArrayStream<char> in(stored.data(), stored.size());
  InMemoryPropertySet read;
  serializer.Deserialize(in, read);
  EXPECT_EQ(read.Find("A")->Kind(), NullValue);
  EXPECT_EQ(ReadPropertySet(read, "HostA").Find("Password")->Kind(), NullValue);
  // One warning for the file, naming it and the key that does not match.
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0].rfind("PLIB-8383-2|Failed to decrypt property 'A' of the settings "
                                 "file '/etc/agent/Settings.cfg'; ",
                                 0),
            0u)
      << log.entries[0];
  EXPECT_NE(log.entries[1].find("for the machine key in '" + (temp / "there") + "'"),
            std::string::npos)
      << log.entries[1];

  WriteString(read, "Changed", "yes");
  const InMemoryPropertySet copy(read);
  MemoryStream out;
  serializer.Serialize(copy, out);
  const std::string rewritten(out.GetBuffer().begin(), out.GetBuffer().end());
  EXPECT_EQ(rewritten.find("null"), std::string::npos) << rewritten;

  InMemoryPropertySet back = here.Read(rewritten);
  EXPECT_EQ(back.Find("A")->GetSecureString(0).view(), "alpha");
  EXPECT_TRUE(*back.Find("List") == PropertyValue(list, 2));
  EXPECT_EQ(ReadPropertySet(back, "HostA").Find("Password")->GetSecureString(0).view(),
            "host-secret");
  EXPECT_EQ(ReadString(back, "Changed"), "yes");
  EXPECT_TRUE(here.log.entries.empty());
  // A value set in its place is an ordinary one.
  read.Set("A", PropertyValue(SecureString("new")));
  EXPECT_EQ(read.Find("A")->Kept(), nullptr);
}

// The files of a folder (plans, schedules) are read by a strategy of each
// reader's own, many times a run: a file whose secrets another key stored is
// warned about once in the process, naming it, and each such file once.
TEST(SecureStrategyTest, AForeignFileIsNamedOncePerProcess) {
  TempFolder temp;
  Machine here(temp / "here");
  InMemoryPropertySet set;
  set.Set("Enc_Password", PropertyValue(SecureString("plan-secret")));
  set.Set("Other", PropertyValue(SecureString("other")));
  const std::string stored = here.Write(set);
  const std::string first = temp / "first.backup.cfg";
  const std::string second = temp / "second.backup.cfg";
  platform::testing::Put(first, stored);
  platform::testing::Put(second, stored);

  auto readFile = [](Machine& machine, const std::string& path) {
    JSONPropertySetSerializer serializer(machine.strategy, 0);
    auto in = win::FileStream::OpenIfExists(path, 0);
    InMemoryPropertySet read;
    serializer.Deserialize(*in, read);
    return read;
  };
  std::vector<std::string> warnings;
  for (const std::string& path : {first, first, second, first, second}) {
    Machine there(temp / "there");  // a reader of its own each time
    InMemoryPropertySet read = readFile(there, path);
    EXPECT_NE(read.Find("Enc_Password")->Kept(), nullptr);
    warnings.insert(warnings.end(), there.log.entries.begin(), there.log.entries.end());
  }
  ASSERT_EQ(warnings.size(), 4u);
  for (const auto& [at, path] : {std::pair{0, first}, std::pair{2, second}}) {
    EXPECT_EQ(warnings[at].rfind("PLIB-8383-2|Failed to decrypt property '", 0), 0u);
    EXPECT_NE(warnings[at].find("' of the file '" + path + "'; "), std::string::npos)
        << warnings[at];
    EXPECT_NE(warnings[at + 1].find("for the machine key in '" + (temp / "there") + "'"),
              std::string::npos)
        << warnings[at + 1];
  }
}

}  // namespace
}  // namespace patterns
