#include "system/helpers/reg_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"
#include "system/helpers/testing/scoped_os_version.h"

namespace {

constexpr const char* kAgent = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Tessaline\\Agent\\";
constexpr const char* kAgentKey = "SOFTWARE\\Orvanta\\Tessaline\\Agent";

class RegManagerTest : public ::testing::Test {
 protected:
  void Put(const std::string& key, const std::string& name, uint32_t type,
           const std::string& data) {
    ASSERT_EQ(platform::LocalMachine().WriteValue(key, name, {type, data}), 0);
  }
  static VARIANT Number(VARTYPE type, int32_t value) {
    VARIANT v;
    v.vt = type;
    v.lVal = value;
    v.iVal = static_cast<int16_t>(value);
    v.bVal = static_cast<uint8_t>(value);
    v.ulVal = static_cast<uint32_t>(value);
    return v;
  }
  static std::vector<std::string> Texts(const VARIANT& v) {
    std::vector<std::string> texts;
    EXPECT_EQ(v.vt, VT_ARRAY | VT_VARIANT);
    if (!v.parray) return texts;
    EXPECT_EQ(v.parray->lowerBound, 0);
    for (const VARIANT& e : v.parray->elements) {
      EXPECT_EQ(e.vt, VT_BSTR);
      texts.push_back(e.bstrVal);
    }
    return texts;
  }

  platform::testing::TempFolder temp_;
  platform::testing::ScopedRegistryFolder folder_{temp_.path()};
};

TEST(RegistryPath, RootSubkeyAndValueName) {
  struct Case {
    const char* path;
    const char* root;  // null: none
    const char* subkey;
    const char* value;
  };
  const std::vector<Case> cases = {
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\Name", "HKEY_LOCAL_MACHINE", "SOFTWARE\\A", "Name"},
      {"HKEY_USERS\\S\\", "HKEY_USERS", "S", ""},
      {"HKEY_CLASSES_ROOT\\Name", "HKEY_CLASSES_ROOT", "", "Name"},
      {"HKEY_CURRENT_USER", "HKEY_CURRENT_USER", "", "HKEY_CURRENT_USER"},
      {"", nullptr, "", ""},
      {"\\Key\\Name", nullptr, "\\Key", "Name"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> root = registryRootKey(c.path);
    EXPECT_EQ(root.has_value(), c.root != nullptr) << c.path;
    if (root && c.root) {
      EXPECT_EQ(*root, c.root) << c.path;
    }
    EXPECT_EQ(registrySubKey(c.path), c.subkey) << c.path;
    EXPECT_EQ(registryValueName(c.path), c.value) << c.path;
  }
  // A path without a root: everything before the last "\" is the subkey.
  EXPECT_EQ(registrySubKey("SOFTWARE\\A\\Name"), "SOFTWARE\\A");
  for (const char* bad :
       {"hkey_local_machine\\X\\Y", "HKEY_CURRENT_CONFIG\\X\\Y", "Value", "HKLM\\"}) {
    EXPECT_THROW(registryRootKey(bad), std::invalid_argument) << bad;
  }
}

TEST_F(RegManagerTest, ReadsEachTypeIntoItsVariant) {
  Put(kAgentKey, "Text", platform::kRegSz, std::string("VSMP\0", 5));
  Put(kAgentKey, "Expand", platform::kRegExpandSz, std::string("%TEMP%\\x\0", 9));
  Put(kAgentKey, "Port", platform::kRegDword, std::string("\x28\x03\0\0", 4));
  Put(kAgentKey, "Minus", platform::kRegDword, std::string("\xff\xff\xff\xff", 4));
  Put(kAgentKey, "Bytes", platform::kRegBinary, std::string("\x00\xfe\x01", 3));
  Put(kAgentKey, "List", platform::kRegMultiSz, std::string("a\0bc\0\0d\0", 8));
  Put(kAgentKey, "Empty", platform::kRegBinary, "");
  Put(kAgentKey, "Wide", platform::kRegQword, std::string(8, '\x01'));

  VRegManager registry;
  VARIANT v;
  ASSERT_TRUE(registry.GetValue(std::string(kAgent) + "Text", &v));
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(v.bstrVal, "VSMP");
  ASSERT_TRUE(registry.GetValue(std::string(kAgent) + "Expand", &v));
  EXPECT_EQ(v.bstrVal, "%TEMP%\\x");  // not expanded
  ASSERT_TRUE(registry.GetValue(std::string(kAgent) + "Port", &v));
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 808);
  ASSERT_TRUE(registry.GetValue(std::string(kAgent) + "Minus", &v));
  EXPECT_EQ(v.lVal, -1);
  ASSERT_TRUE(registry.GetValue(std::string(kAgent) + "Bytes", &v));
  ASSERT_EQ(v.vt, VT_ARRAY | VT_VARIANT);
  ASSERT_EQ(v.parray->elements.size(), 3u);
  EXPECT_EQ(v.parray->elements[1].vt, VT_UI1);
  EXPECT_EQ(v.parray->elements[1].bVal, 0xfe);
  ASSERT_TRUE(registry.GetValue(std::string(kAgent) + "List", &v));
  EXPECT_EQ(Texts(v), (std::vector<std::string>{"a", "bc"}));  // the empty string ends it
  // The value name given apart wins over the path's.
  ASSERT_TRUE(registry.GetValue(std::string(kAgent) + "Port", &v, "Text"));
  EXPECT_EQ(v.bstrVal, "VSMP");

  // Size 0: success, and the caller's VARIANT is left cleared.
  v = Number(VT_I4, 5);
  EXPECT_TRUE(registry.GetValue(std::string(kAgent) + "Empty", &v));
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_FALSE(registry.GetValue(std::string(kAgent) + "Wide", &v));
  EXPECT_FALSE(registry.GetValue(std::string(kAgent) + "Absent", &v));
  EXPECT_EQ(registry.lastErrorText, "");
  EXPECT_FALSE(registry.GetValue(std::string(kAgent) + "Text", nullptr));
  EXPECT_FALSE(registry.GetEventLogNames(nullptr));
}

TEST_F(RegManagerTest, ADwordKeepsTheDestinationsType) {
  Put(kAgentKey, "Five", platform::kRegDword, std::string("\x05\0\0\0", 4));
  Put(kAgentKey, "Zero", platform::kRegDword, std::string("\0\0\0\0", 4));
  const RegistryKey key{platform::LocalMachine(), kAgentKey};
  struct Case {
    VARTYPE before;
    const char* name;
    VARTYPE after;
    int32_t lVal;
    int16_t boolVal;
  };
  const std::vector<Case> cases = {
      {VT_BOOL, "Five", VT_BOOL, 0, VARIANT_TRUE},
      {VT_BOOL, "Zero", VT_BOOL, 0, VARIANT_FALSE},
      {VT_ERROR, "Five", VT_ERROR, 5, 0},
      {VT_I4, "Zero", VT_I4, 0, 0},
      {VT_BSTR, "Five", VT_I4, 5, 0},
      {VT_EMPTY, "Five", VT_I4, 5, 0},
  };
  for (const Case& c : cases) {
    VARIANT v;
    v.vt = c.before;
    v.lVal = 77;
    ASSERT_TRUE(readRegistryVariant(key, c.name, &v, false, false));
    EXPECT_EQ(v.vt, c.after) << c.before << c.name;
    if (c.after == VT_BOOL) {
      EXPECT_EQ(v.boolVal, c.boolVal) << c.name;
    } else {
      EXPECT_EQ(v.lVal, c.lVal) << c.before << c.name;
    }
  }
}

TEST_F(RegManagerTest, KeysListValueNamesAndEventLogsListSubkeys) {
  const std::string logs = "System\\CurrentControlSet\\Services\\EventLog";
  Put(logs, "Own", platform::kRegSz, "x");
  Put(logs + "\\Application", "File", platform::kRegSz, "a");
  Put(logs + "\\System", "File", platform::kRegSz, "s");
  Put(kAgentKey, "B", platform::kRegSz, "1");
  Put(kAgentKey, "A", platform::kRegSz, "2");

  VRegManager registry;
  VARIANT v;
  ASSERT_TRUE(registry.GetValue(kAgent, &v));
  EXPECT_EQ(Texts(v), (std::vector<std::string>{"A", "B"}));
  ASSERT_TRUE(registry.GetValue("HKEY_LOCAL_MACHINE\\" + logs + "\\", &v));
  EXPECT_EQ(Texts(v), std::vector<std::string>{"Own"});
  ASSERT_TRUE(registry.GetEventLogNames(&v));
  EXPECT_EQ(Texts(v), (std::vector<std::string>{"Application", "System"}));
  // A key that exists only through its subkeys has no values.
  ASSERT_TRUE(registry.GetValue("HKEY_LOCAL_MACHINE\\System\\", &v));
  EXPECT_TRUE(Texts(v).empty());

  // An array that cannot be allocated fails the read.
  osutils::testing::ScopedSafeArrayFailure noMemory;
  v = Number(VT_I4, 3);
  EXPECT_FALSE(registry.GetValue(kAgent, &v));
  EXPECT_FALSE(registry.GetEventLogNames(&v));
  Put(kAgentKey, "Bytes", platform::kRegBinary, "\x01");
  EXPECT_FALSE(registry.GetValue(std::string(kAgent) + "Bytes", &v));
}

TEST_F(RegManagerTest, ReadsThatCannotOpenTheirKey) {
  VRegManager registry;
  VARIANT v;
  EXPECT_FALSE(registry.GetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nothing\\Value", &v));
  EXPECT_EQ(registry.lastErrorText,
            "RegOpenKeyEx() failed to open key SOFTWARE\\Nothing (O/S error: No such file or "
            "directory)");
  // Other roots and spellings: no key is opened, and no text is left.
  for (const char* path : {"hkey_local_machine\\SOFTWARE\\Orvanta\\Tessaline\\Agent\\A",
                           "HKEY_CURRENT_CONFIG\\X\\A", "", "Value"}) {
    EXPECT_FALSE(registry.GetValue(path, &v)) << path;
    EXPECT_EQ(registry.lastErrorText, "") << path;
  }
  // A damaged hive cannot be opened either.
  platform::testing::Put(temp_ / "HKEY_USERS.json", "{not json");
  EXPECT_FALSE(registry.GetValue("HKEY_USERS\\S\\V", &v));
  EXPECT_NE(registry.lastErrorText, "");
}

TEST_F(RegManagerTest, WritesByVariantType) {
  VRegManager registry;
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\New\\Deeper\\";
  struct Case {
    VARIANT value;
    uint32_t type;
    std::string data;
  };
  VARIANT text;
  text.vt = VT_BSTR;
  text.bstrVal = "C:\\cache";
  const std::vector<Case> cases = {
      {text, platform::kRegSz, std::string("C:\\cache\0", 9)},
      {Number(VT_UI1, 200), platform::kRegDword, std::string("\xc8\0\0\0", 4)},
      {Number(VT_I2, -2), platform::kRegDword, std::string("\xfe\xff\xff\xff", 4)},
      {Number(VT_I4, 0x01020304), platform::kRegDword, std::string("\x04\x03\x02\x01", 4)},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "v" + std::to_string(i);
    ASSERT_TRUE(registry.SetValue(key + name, cases[i].value)) << i;
    platform::RegistryValue stored;
    ASSERT_EQ(platform::LocalMachine().ReadValue("SOFTWARE\\New\\Deeper", name, stored), 0) << i;
    EXPECT_EQ(stored.type, cases[i].type) << i;
    EXPECT_EQ(stored.data, cases[i].data) << i;
  }
  // VT_EMPTY creates the key and writes nothing.
  EXPECT_TRUE(registry.SetValue("HKEY_CURRENT_USER\\Only\\Key\\Name", VARIANT()));
  platform::Registry user(temp_.path(), "HKEY_CURRENT_USER");
  EXPECT_EQ(user.KeyExists("Only\\Key"), 0);
  std::vector<std::string> names;
  ASSERT_EQ(user.EnumerateValues("Only\\Key", names), 0);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(registry.lastError.HasMessage());
}

TEST_F(RegManagerTest, FailedWritesKeepTheirError) {
  VRegManager registry;
  VARIANT text;
  text.vt = VT_BSTR;
  text.bstrVal = "x";
  // Unsupported types and roots.
  for (const auto& [path, value] : std::vector<std::pair<std::string, VARIANT>>{
           {std::string(kAgent) + "B", Number(VT_BOOL, 1)},
           {std::string(kAgent) + "U", Number(VT_UI4, 1)},
           {"hkey_local_machine\\SOFTWARE\\X\\V", text},
           {"HKEY_CURRENT_CONFIG\\SOFTWARE\\X\\V", text},
           {"", text},
       }) {
    registry.lastError = VI18NError();
    EXPECT_FALSE(registry.SetValue(path, value)) << path;
    ASSERT_TRUE(registry.lastError.HasMessage()) << path;
    EXPECT_EQ(registry.lastError.GetMessage()->GetNumber(), msg::kUnexpectedFailure) << path;
  }
  // The hive's folder is a file: the key cannot be created.
  platform::testing::Put(temp_ / "blocked", "");
  platform::testing::ScopedRegistryFolder blocked(temp_ / "blocked");
  EXPECT_FALSE(registry.SetValue(std::string(kAgent) + "V", text));
  ASSERT_TRUE(registry.lastError.HasMessage());
  EXPECT_EQ(registry.lastError.GetMessage()->GetNumber(), msg::kSystemCallFailed);
  EXPECT_EQ(registry.lastError.GetMessage()->GetFacility(), "NONE");
  std::vector<std::string> parameters;
  for (const auto& p : registry.lastError.GetMessage()->GetParameters())
    parameters.push_back(p.GetText());
  EXPECT_EQ(parameters, (std::vector<std::string>{"VRegManager::SetValue", "RegCreateKeyEx()",
                                                  " (OS error (0x14): Not a directory)"}));
}

TEST_F(RegManagerTest, ValueExistence) {
  Put(kAgentKey, "Port", platform::kRegDword, std::string(4, '\0'));
  Put("SOFTWARE\\Orvanta\\Tessaline\\Agent\\Sub", "x", platform::kRegSz, "x");
  struct Case {
    const char* key;
    const char* name;
    bool exists;
    uint32_t error;
  };
  const std::vector<Case> cases = {
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Tessaline\\Agent", "Port", true, 0},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Tessaline\\Agent\\", "port", true, 0},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Tessaline\\Agent", "Absent", false, ENOENT},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Nothing", "Port", false, ENOENT},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Tessaline", "Port", false, ENOENT},
      {"hkey_local_machine\\SOFTWARE\\Orvanta\\Tessaline\\Agent", "Port", false, 0},
      {"", "Port", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t error = 99;
    EXPECT_EQ(registryValueExists(c.key, c.name, &error), c.exists) << c.key << " " << c.name;
    EXPECT_EQ(error, c.error) << c.key << " " << c.name;
  }
  EXPECT_TRUE(
      registryValueExists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Tessaline\\Agent", "Port"));
}

}  // namespace
