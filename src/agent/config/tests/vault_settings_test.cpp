#include "agent/config/vault_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/status_of.h"
#include "csl/testing/temp_folder_test.h"
#include "formats/task_data.h"
#include "management/schema/testkit/shell_output.h"
#include "soapH.h"

namespace vorm::vault_settings_test {

using config_testing::StatusOf;
using testkit::ShellOutput;

// A slot of "Global.wyvc" as its lines.
std::string Slot(int slot, const std::string& id, const std::string& extra = "") {
  return "Server" + std::to_string(slot) + " {\n  COMPUTER_ID = " + id + "\n" + extra + "}\n";
}

class VaultSettingsTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    info_ = std::make_unique<AgentInfo>(dir_.string());
  }
  std::string global() const { return path("Global.wyvc"); }
  void WriteGlobal(const std::string& text) const {
    config_testing::WriteGlobalFile(global(), text);
  }
  std::string Value(int key) const { return config_testing::StoredValue(global(), key); }
  agentdata__VaultSettings Settings(const std::string& id) const {
    agentdata__VaultSettings settings;
    settings.agentInfo = info_.get();
    settings.vaultComputerId = id;
    settings.serverName = "Vault " + id;
    settings.computerName = "NEWNAME";
    settings.networkAddresses = {"10.1.1.1", "vault.example.com"};
    settings.ports = {2546, 7000};
    return settings;
  }
  std::string Sha1() const { return ShellOutput("sha1sum < '" + global() + "'"); }

  std::unique_ptr<AgentInfo> info_;
};

TEST_F(VaultSettingsTest, LoadingASlotFillsTheMembers) {
  WriteGlobal(Slot(3, "C-3",
                   "  Name = Vault Three\n  Net_Address = 10.0.0.5;vault.example.com\n"
                   "  Service_Number = 2546,7000\n  Account = ACME\n  Username = backup\n"
                   "  Password = clear-pw\n  Retry_Period = 30\n  Retry_Delay = 5\n"
                   "  Computername = HOST1\n  VAULT_ID = V-GUID\n  Encrypted = yes\n"
                   "  BufferSize = 65536\n  Force_TLS = True\n") +
              Slot(4, "C-4"));
  agentdata__VaultSettings s;
  s.agentInfo = info_.get();
  s.loadFromTaskData(3, false);
  EXPECT_EQ(s.vaultComputerId, "C-3");
  EXPECT_EQ(s.serverName, "Vault Three");
  EXPECT_EQ(s.networkAddresses, (std::vector<std::string>{"10.0.0.5", "vault.example.com"}));
  EXPECT_EQ(s.ports, (std::vector<int>{2546, 7000}));
  EXPECT_EQ(s.account, "ACME");
  EXPECT_EQ(s.username, "backup");
  EXPECT_EQ(s.password, "") << "not asked for";
  EXPECT_EQ(s.retryPeriod, 30);
  EXPECT_EQ(s.retryDelay, 5);
  EXPECT_EQ(s.computerName, "HOST1");
  EXPECT_EQ(s.vaultGuid, "V-GUID");
  EXPECT_TRUE(s.encryptionEnabled);
  EXPECT_EQ(s.tcpBufferSize, 65536);
  EXPECT_TRUE(s.forceTls);
  EXPECT_EQ(s.m_slot, 3);
  s.loadFromTaskData(3, true);
  EXPECT_EQ(s.password, "clear-pw");

  agentdata__VaultSettings bare;
  bare.agentInfo = info_.get();
  bare.loadFromTaskData(4, false);
  EXPECT_TRUE(bare.networkAddresses.empty());
  EXPECT_TRUE(bare.ports.empty());

  for (int slot : {-1, 0, 5, 10}) {
    agentdata__VaultSettings none;
    none.agentInfo = info_.get();
    EXPECT_EQ(StatusOf([&] { none.loadFromTaskData(slot, false); }), -806) << slot;
  }
}

TEST_F(VaultSettingsTest, SlotSignatureIsTheDigestOfTheSlotAlone) {
  WriteGlobal("Priority = 3\n" + Slot(4, "C-4", "  Name = Four\n") + Slot(5, "C-5"));
  agentdata__VaultSettings s;
  s.agentInfo = info_.get();
  s.loadFromTaskData(4, false);
  const std::string slotText =
      "BuildVersion = 8.60.8791\\r\\n\\r\\nWyvCVersion = 860\\r\\n\\r\\nType = 1\\r\\n\\r\\n"
      "Server4 {\\r\\n  COMPUTER_ID = C-4\\r\\n  Name = Four\\r\\n}\\r\\n\\r\\n";
  EXPECT_EQ(s.getSlotSignature(), ShellOutput("printf '" + slotText + "' | sha1sum | cut -c1-40"));
}

TEST_F(VaultSettingsTest, SavingPlacesSettingsBySlotOrComputerId) {
  WriteGlobal(Slot(0, "C-0") + Slot(1, "C-1") + Slot(3, "C-3") +
              Slot(4, "C-4",
                   "  Computername = REGISTERED\n  Password = old-pw\n  VAULT_ID = G4\n"
                   "  Transport = TCP\n"));
  // Unbound settings of a stored vault keep the registered computer name.
  agentdata__VaultSettings known = Settings("C-4");
  EXPECT_EQ(known.saveToTaskData(), 0);
  EXPECT_EQ(known.m_slot, 4);
  EXPECT_EQ(Value(10144), "REGISTERED");
  EXPECT_EQ(Value(10014), "Vault C-4");
  EXPECT_EQ(Value(10024), "10.1.1.1;vault.example.com");
  EXPECT_EQ(Value(10054), "2546,7000");
  EXPECT_EQ(Value(10084), "old-pw") << "password unchanged";
  EXPECT_EQ(Value(10304), "G4") << "an empty guid keeps the stored one";
  EXPECT_EQ(Value(10034), "TCP") << "keys outside the mapping stay";
  EXPECT_EQ(Value(10354), "False");

  // Settings bound to the slot write their own name.
  agentdata__VaultSettings bound;
  bound.agentInfo = info_.get();
  bound.loadFromTaskData(4, false);
  bound.computerName = "RENAMED";
  bound.password = "new-pw";
  bound.passwordChanged = true;
  EXPECT_EQ(bound.saveToTaskData(), 0);
  EXPECT_EQ(Value(10144), "RENAMED");
  EXPECT_NE(Value(10084), "new-pw") << "stored enciphered";
  bound.loadFromTaskData(4, true);
  EXPECT_EQ(bound.password, "new-pw");
  const std::string signature = bound.getSlotSignature();
  bound.serverName = "Changed";
  bound.saveToTaskData();
  EXPECT_NE(bound.getSlotSignature(), signature);

  // A new vault takes the first free slot.
  agentdata__VaultSettings added = Settings("C-NEW");
  EXPECT_EQ(added.saveToTaskData(), 0);
  EXPECT_EQ(added.m_slot, 2);
  EXPECT_EQ(Value(10312), "C-NEW");
  EXPECT_EQ(Value(10142), "NEWNAME");
  EXPECT_EQ(findVaultSlot("C-NEW", *info_), 2);
  EXPECT_EQ(findVaultSlot("c-new", *info_), -1);
  EXPECT_EQ(findUnusedVaultSlot(*info_), 5);
}

TEST_F(VaultSettingsTest, TenSlotsInUseRefuseANewVaultAndKeepTheFile) {
  std::string text;
  for (int slot = 0; slot < 10; ++slot) text += Slot(slot, "C-" + std::to_string(slot));
  WriteGlobal(text);
  const std::string copy = path("before.wyvc");
  std::filesystem::copy_file(global(), copy);
  agentdata__VaultSettings added = Settings("C-NEW");
  EXPECT_EQ(StatusOf([&] { added.saveToTaskData(); }), -816);
  EXPECT_EQ(ShellOutput("cmp '" + copy + "' '" + global() + "' && echo same"), "same");
  EXPECT_EQ(findUnusedVaultSlot(*info_), -1);
}

TEST_F(VaultSettingsTest, RemovingDeletesEveryKeyOfTheSlot) {
  WriteGlobal(Slot(2, "C-2", "  Name = Two\n  Retry_Delay = 4\n") +
              Slot(3, "C-3", "  Name = Three\n"));
  agentdata__VaultSettings gone;
  gone.agentInfo = info_.get();
  gone.vaultComputerId = "C-2";
  EXPECT_EQ(gone.removeFromTaskData(), 0);
  EXPECT_FALSE(vaultSlotExists(2, *info_));
  EXPECT_TRUE(vaultSlotExists(3, *info_));
  EXPECT_EQ(Value(10013), "Three");
  EXPECT_EQ(Value(10102), "");
  try {
    gone.removeFromTaskData();
    ADD_FAILURE();
  } catch (const PelmarException& e) {
    EXPECT_EQ(e.code, -806);
    EXPECT_EQ(e.args, std::vector<std::string>{"C-2"});
  }
}

TEST_F(VaultSettingsTest, ConsoleListsAreStoredByComputerIdTheLastOneWinning) {
  WriteGlobal(Slot(0, "C-0"));
  std::vector<agentdata__VaultSettings> list = {Settings("C-9"), Settings("C-1"), Settings(""),
                                                Settings("C-9")};
  list[3].serverName = "later";
  applyUpdatedVaultSettings(list, *info_);
  EXPECT_EQ(Value(10311), "C-1");
  EXPECT_EQ(Value(10312), "C-9");
  EXPECT_EQ(Value(10012), "later");
  EXPECT_EQ(findUnusedVaultSlot(*info_), 3);
}

TEST_F(VaultSettingsTest, SlotReferences) {
  WriteGlobal(Slot(0, "C-0") + Slot(7, "C-7"));
  EXPECT_EQ(vaultSlotReference("C-7", *info_), "Server7:");
  EXPECT_EQ(vaultSlotReference("C-8", *info_), "");
  struct Case {
    const char* text;
    bool reference;
    const char* computerId;
  } cases[] = {
      {"Server7:", true, "C-7"}, {"Server7", false, ""}, {"server7:", false, ""},
      {"ServerX:", true, "C-0"}, {"Server5:", true, ""}, {"Server7:\\x", true, "C-7"},
      {"Serve7:", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isVaultSlotReference(c.text), c.reference) << c.text;
    EXPECT_EQ(vaultComputerIdOfReference(c.text, *info_), c.computerId) << c.text;
  }
}

TEST_F(VaultSettingsTest, TextsWithLineBreaksAreRefusedBeforeWriting) {
  WriteGlobal(Slot(0, "C-0"));
  const std::string sha1 = Sha1();
  for (auto change : std::vector<void (*)(agentdata__VaultSettings&)>{
           [](auto& s) { s.serverName = "a\r\nServer1.COMPUTER_ID = x"; },
           [](auto& s) { s.networkAddresses.push_back("b\n"); },
           [](auto& s) { s.username = std::string("u\0v", 3); }}) {
    agentdata__VaultSettings s = Settings("C-0");
    change(s);
    EXPECT_EQ(StatusOf([&] { s.saveToTaskData(); }), -6);
  }
  EXPECT_EQ(Sha1(), sha1);
}

TEST(VaultSlots, FreeSlotByNetworkAddress) {
  VTaskData data;
  data.SetValue(10020, "10.0.0.1");
  data.SetValue(10021, "10.0.0.2");
  data.SetValue(10022, "");
  data.SetValue(10310 + 2, "C-2");
  EXPECT_EQ(findFreeSlotByNetAddress(data), 2);
  for (int slot = 2; slot < 10; ++slot) data.SetValue(10020 + slot, "host");
  EXPECT_EQ(findFreeSlotByNetAddress(data), -1);
}

TEST_F(VaultSettingsTest, AnUnreadableFileIsMinusFifteenOrNoSlot) {
  agentdata__VaultSettings s = Settings("C-0");
  EXPECT_EQ(StatusOf([&] { s.saveToTaskData(); }), -15);
  EXPECT_EQ(findVaultSlot("C-0", *info_), -1);
  EXPECT_FALSE(vaultSlotExists(0, *info_));
  EXPECT_EQ(vaultComputerIdOfReference("Server0:", *info_), "");
}

}  // namespace vorm::vault_settings_test
