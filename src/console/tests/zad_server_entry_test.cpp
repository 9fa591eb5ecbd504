// The tunnel's settings taken from the configured server entry.
#include "console/zad_server_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "console/testing/zad_test_support.h"
#include "soapH.h"

namespace {

TEST(ZadServerEntryTest, ScheduleAndConfiguredCertificateReachTheTunnel) {
  std::vector<agentdata__ZADReconnection> profile(2);
  profile[0].retryAttempts = 3;
  profile[0].retryWait = 10;
  profile[1].retryWait = 60;
  const auto schedule = ZAD::reconnectionSchedule(profile);
  ASSERT_EQ(schedule.size(), 2u);
  EXPECT_EQ(schedule[0].retryAttempts, 3u);
  EXPECT_EQ(schedule[0].retryWait, 10u);
  EXPECT_EQ(schedule[1].retryAttempts, 0u);
  EXPECT_EQ(schedule[1].retryWait, 60u);

  // A proxy whose chain nobody trusts, but whose certificate (DER) the
  // entry holds; the entry's connection mode was never set.
  const zad_test::Certificates& certs = zad_test::certificates();
  platform::testing::TempFolder folder;
  ASSERT_EQ(std::system(("openssl x509 -in " + certs.unknownCaPem + " -outform DER -out " +
                         folder / "proxy.der")
                            .c_str()),
            0);
  const std::vector<std::uint8_t> der = zad_test::fileBytes(folder / "proxy.der");
  struct soap context;
  soap_init(&context);
  {
    agentdata__ZADServer server;
    EXPECT_EQ(server.connectionModeCode, 3);
    EXPECT_TRUE(ZAD::tlsTrust(server, "ca.pem", false).serverCertificate.empty());
    server.certificate.__ptr = static_cast<unsigned char*>(soap_malloc(&context, der.size()));
    server.certificate.__size = static_cast<int>(der.size());
    server.certificate.soap = &context;
    std::copy(der.begin(), der.end(), server.certificate.__ptr);
    const ZAD::ZadTlsTrust trust = ZAD::tlsTrust(server, certs.caPem, false);
    EXPECT_EQ(trust.serverCertificate, der);
    EXPECT_EQ(trust.caFile, certs.caPem);
    EXPECT_FALSE(trust.allowUnverified);

    zad_test::ZadPeer peer(R"({"listeners": [)" +
                           zad_test::listener(R"([[{"greet": 8}, {"read_greeting": 4}, )"
                                              R"({"greet": 7}, {"recv": 1}, {"okay": "x"}]])",
                                              certs.unknownCaPem) +
                           "]}");
    zad_test::AgentCredentials credentials;
    ZAD::ZadConnectionManager manager({{1, 0}}, "127.0.0.1", peer.port(), trust);
    std::string agentid = "agent-1";
    EXPECT_EQ(manager.connect(agentid, credentials.key(), credentials.certificate(), 0, "", 0, 7),
              ZAD::Ok);
    manager.shutdown(agentid);
    server.certificate.__ptr = nullptr;
    server.certificate.__size = 0;
  }
  soap_destroy(&context);
  soap_end(&context);
  soap_done(&context);
}

}  // namespace
