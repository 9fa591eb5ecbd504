#include "vault/lvr/synch_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/synch_set.h"
#include "vault/lvr/tests/lvr_session_fixture.h"
#include "vault/session/ss_client.h"
#include "vault/session/ss_codecs.h"

// Named: the folder's tests are compiled as one unit.
namespace synch_list_test {

using vault_test::VaultPeer;

std::string synchEntries(int n) {
  std::string out = "[";
  for (int i = 1; i <= n; ++i)
    out += (i > 1 ? ", " : "") + std::string(R"({"synchnum": )") + std::to_string(i) +
           R"(, "entryFlags": 4})";
  return out + "]";
}

VSynchEntry entry(uint32_t number, uint32_t flags, bool active = true) {
  VSynchEntry e;
  e.m_synchnum = number;
  e.m_entryFlags = flags;
  e.m_bActive = active;
  return e;
}

TEST(SynchEntryKinds, TheFirstKindBitInTheOrderSimulationLocalServerDecides) {
  const struct {
    uint32_t flags;
    bool simulation, local, server;
  } rows[] = {
      {0x0, false, false, false},    {0x1, true, false, false},   {0x2, false, true, false},
      {0x4, false, false, true},     {0x7, true, false, false},   {0x6, false, true, false},
      {0x10204, false, false, true}, {0x10, false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.flags);
    const VSynchEntry e = entry(1, row.flags);
    EXPECT_EQ(IsSimulationEntry(e), row.simulation);
    EXPECT_EQ(IsLocalEntry(e), row.local);
    EXPECT_EQ(IsServerEntry(e), row.server);
  }
  const std::vector<VSynchEntry> list = {entry(3, 4), entry(9, 2)};
  EXPECT_TRUE(_FindEntry(list, entry(9, 1, false)));
  EXPECT_FALSE(_FindEntry(list, entry(4, 4)));
  EXPECT_FALSE(_FindEntry({}, entry(3, 4)));
}

TEST(SynchSetSearch, FindSafesetIndexInSynchListWantsAnActiveCatalogedServerEntry) {
  VSynchSet set;
  for (VSynchEntry e : {entry(1, 0x10204), entry(2, 0x00204), entry(3, 0x10004), entry(4, 0x10200),
                        entry(5, 0x1FFFF), entry(6, 0x10204)}) {
    ASSERT_TRUE(set.AddEntry(e));
  }
  set[5].m_bActive = false;
  const struct {
    uint32_t number;
    bool found;
    int32_t index;
  } rows[] = {{1, true, 0}, {2, false, 1},  {3, false, 2}, {4, false, 3},
              {5, true, 4}, {6, false, -1}, {7, false, -1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    int32_t index = 99;
    EXPECT_EQ(set.FindSafesetIndexInSynchList(row.number, 0, index), row.found);
    EXPECT_EQ(index, row.index);
  }
}

class RetrieveServerSynchListTest : public lvr_test::VaultSessionTest {};

TEST_F(RetrieveServerSynchListTest, PagesOfSixteenUntilAShortOrEmptyPage) {
  const struct {
    int safesets;
    size_t listings;
  } rows[] = {{0, 1}, {5, 1}, {16, 2}, {40, 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.safesets);
    VaultPeer peer(lvr_test::scenario(R"("listings": {"catalogs": {"*": )" +
                                      synchEntries(row.safesets) + "}}"));
    SsSession* session = connect(peer);
    ASSERT_NE(session, nullptr);
    synchreq request;
    ASSERT_TRUE(request.init(work_.path(), *session));
    std::strcpy(request.coninf.vaultTaskName, "Daily on vault");
    std::vector<VSynchEntry> list{entry(77, 2)};
    EXPECT_EQ(RetrieveServerSynchList(&request, session, list), 1);
    ASSERT_EQ(list.size(), static_cast<size_t>(row.safesets) + 1);
    for (int i = 1; i <= row.safesets; ++i) EXPECT_EQ(list[i].m_synchnum, uint32_t(i));
    const std::vector<std::string> calls = lvr_test::callsOf(peer, 15);
    ASSERT_EQ(calls.size(), row.listings);
    EXPECT_NE(calls[0].find(R"("name": ")"), std::string::npos);
    // The vault path: address, account, user and the task's name on the vault.
    EXPECT_NE(calls[0].find(R"("name": "127.0.0.1\"acct operator Daily on vault\"::")"),
              std::string::npos)
        << calls[0];
    for (size_t i = 1; i < calls.size(); ++i)
      EXPECT_NE(calls[i].find(R"("name": "")"), std::string::npos) << calls[i];
    ss_disconnect(session, nullptr);
  }
}

TEST_F(RetrieveServerSynchListTest, AFailedListingFailsTheRetrieval) {
  VaultPeer peer(lvr_test::scenario(
      R"("listings": {"catalogs": {"*": )" + synchEntries(20) +
      R"(}}, "faults": [{"fault": "acceptStatus", "procedure": 15, "value": 5, "times": 1}])"));
  SsSession* session = connect(peer);
  ASSERT_NE(session, nullptr);
  synchreq request;
  ASSERT_TRUE(request.init(work_.path(), *session));
  std::vector<VSynchEntry> list;
  EXPECT_EQ(RetrieveServerSynchList(&request, session, list), -1);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(RetrieveServerSynchList(&request, nullptr, list), -1);
  ss_disconnect(session, nullptr);
}

TEST_F(RetrieveServerSynchListTest, InitTakesTheSessionsConnectionButNotTheSession) {
  VaultPeer peer(lvr_test::scenario());
  conninfo info = vault_test::peerSessionParams(peer, lvr_test::kPassword);
  std::strcpy(info.taskName, "Daily");
  std::strcpy(info.vaultTaskName, "Daily on vault");
  SsSession* session = connect(peer, &info);
  ASSERT_NE(session, nullptr);
  synchreq request;
  EXPECT_TRUE(request.init("/work/dir", *session));
  EXPECT_EQ(request.session, nullptr);
  EXPECT_EQ(request.workdir, "/work/dir");
  EXPECT_STREQ(request.safeset, "Daily");
  EXPECT_STREQ(request.coninf.vaultTaskName, "Daily on vault");
  EXPECT_STREQ(request.coninf.server, session->params.server);
  EXPECT_EQ(request.synchOptions, 0u);
  EXPECT_EQ(request.catalogSafesets, nullptr);
  EXPECT_FALSE(request.recatalog);
  ss_disconnect(session, nullptr);
}

}  // namespace synch_list_test
