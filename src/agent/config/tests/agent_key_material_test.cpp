#include "agent/config/agent_key_material.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/key_material_checks.h"
#include "agent/config/testing/status_of.h"
#include "csl/testing/peer_process.h"
#include "csl/testing/temp_folder_test.h"
#include "management/schema/notification_context.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::key_material_test {

using config_testing::BytesOf;
using config_testing::CommandOutput;
using config_testing::Contains;
using config_testing::StatusOf;
using config_testing::WriteBytes;

// One generated key serves the whole suite: 4096-bit generation takes
// seconds.
class KeyMaterialTest : public csl::testing::TempFolderTest {
 protected:
  static void SetUpTestSuite() {
    proxy_ = new pelmar_notificationProxy();
    vorn::SetupNotificationContext(proxy_);
    keyed_ = new agentdata__PelmarConfiguration(proxy_, nullptr);
    keyed_->generatePrivateKey();
  }
  static void TearDownTestSuite() {
    delete keyed_;
    delete proxy_;
  }

  std::string Write(const std::string& name, const xsd__base64Binary& field) const {
    return WriteBytes(path(name), field.__ptr, field.__size);
  }
  std::string Pem(const std::string& der, const char* kind) const {
    const std::string pem = der + ".pem";
    CommandOutput(std::string("openssl ") + kind + " -inform DER -in '" + der + "' -out '" + pem +
                  "'");
    return pem;
  }

  static pelmar_notificationProxy* proxy_;
  static agentdata__PelmarConfiguration* keyed_;
};

pelmar_notificationProxy* KeyMaterialTest::proxy_ = nullptr;
agentdata__PelmarConfiguration* KeyMaterialTest::keyed_ = nullptr;

TEST_F(KeyMaterialTest, PrivateKeyIsA4096BitRsaKeyInPkcs1Der) {
  const std::string key = Write("key.der", keyed_->privateKey);
  EXPECT_TRUE(config_testing::IsAgentRsaKey(key))
      << CommandOutput("openssl rsa -inform DER -in '" + key + "' -check -noout");
  // PKCS #1: the DER opens with the version 0 of RSAPrivateKey, not with a
  // PKCS #8 algorithm identifier.
  EXPECT_TRUE(Contains(CommandOutput("openssl asn1parse -inform DER -in '" + key + "'"),
                       "INTEGER           :00\n"));
  EXPECT_FALSE(
      Contains(CommandOutput("openssl asn1parse -inform DER -in '" + key + "'"), "rsaEncryption"));
}

TEST_F(KeyMaterialTest, CertificateIsSelfSignedVersion3ForExactly1000Days) {
  agentdata__PelmarConfiguration configuration(proxy_, nullptr);
  configuration.privateKey = keyed_->privateKey;
  configuration.generateAgentCertificate();
  const std::string certificate = Write("certificate.der", configuration.agentCertificate);

  EXPECT_TRUE(config_testing::IsAgentCertificate(certificate))
      << CommandOutput("openssl x509 -inform DER -in '" + certificate + "' -noout -text");
  const std::string pem = Pem(certificate, "x509");
  EXPECT_TRUE(
      Contains(CommandOutput("openssl verify -CAfile '" + pem + "' '" + pem + "'"), ": OK"));

  // The serial: the second INTEGER of the certificate, nine content bytes.
  const std::string parsed =
      CommandOutput("openssl asn1parse -inform DER -in '" + certificate + "'");
  const size_t version = parsed.find("prim: INTEGER");
  const size_t serialLine = parsed.rfind('\n', parsed.find("prim: INTEGER", version + 1));
  ASSERT_NE(serialLine, std::string::npos);
  EXPECT_TRUE(Contains(parsed.substr(serialLine, 40), "l=   9 prim: INTEGER")) << parsed;

  const hw_certificate decoded = configuration.getAgentCertificate();
  int days = 0;
  int seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(decoded.get()),
                           X509_get0_notAfter(decoded.get())),
            1);
  EXPECT_EQ(static_cast<long>(days) * 86400 + seconds, 86400000L);
  const ASN1_INTEGER* serial = X509_get0_serialNumber(decoded.get());
  ASSERT_EQ(serial->length, 8);
  EXPECT_EQ(serial->type, V_ASN1_INTEGER);  // positive
  EXPECT_NE(serial->data[0] & 0x80, 0);
}

TEST_F(KeyMaterialTest, TwoCertificatesOfOneKeyDifferInTheirSerials) {
  agentdata__PelmarConfiguration configuration(proxy_, nullptr);
  configuration.privateKey = keyed_->privateKey;
  configuration.generateAgentCertificate();
  const hw_certificate first = configuration.getAgentCertificate();
  configuration.generateAgentCertificate();
  const hw_certificate second = configuration.getAgentCertificate();
  EXPECT_NE(
      ASN1_INTEGER_cmp(X509_get0_serialNumber(first.get()), X509_get0_serialNumber(second.get())),
      0);
  EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(first.get()), X509_get0_pubkey(second.get())), 1);
}

TEST_F(KeyMaterialTest, KeyAndCertificateServeATlsHandshake) {
  agentdata__PelmarConfiguration configuration(proxy_, nullptr);
  configuration.privateKey = keyed_->privateKey;
  configuration.generateAgentCertificate();
  const std::string key = Pem(Write("key.der", configuration.privateKey), "rsa");
  const std::string certificate =
      Pem(Write("certificate.der", configuration.agentCertificate), "x509");

  csl_test::PeerProcess server({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0",
                                "-naccept", "1", "-cert", certificate, "-key", key});
  std::string line;
  do {
    line = server.NextLine(30000);
  } while (!line.empty() && !Contains(line, "ACCEPT"));
  ASSERT_TRUE(Contains(line, "ACCEPT 127.0.0.1:")) << line;
  const std::string port = line.substr(line.rfind(':') + 1);
  const std::string client =
      CommandOutput("openssl s_client -connect 127.0.0.1:" + port + " -CAfile '" + certificate +
                    "' -verify_return_error < /dev/null");
  EXPECT_TRUE(Contains(client, "Verify return code: 0 (ok)")) << client;
  EXPECT_TRUE(Contains(client, "subject=CN = Orvanta")) << client;
}

TEST_F(KeyMaterialTest, SavedAndLoadedWithIdentityDecodesToTheSameCertificateAndKey) {
  AgentInfo info(dir_.string() + "/");
  agentdata__PelmarConfiguration configuration(proxy_, &info);
  configuration.privateKey = keyed_->privateKey;
  configuration.generateAgentCertificate();
  configuration.generateAuthKey();
  std::string signature;
  ASSERT_EQ(configuration.save(signature, true, std::string()), 0);

  pelmar_notificationProxy otherContext;
  vorn::SetupNotificationContext(&otherContext);
  agentdata__PelmarConfiguration loaded(&otherContext, &info);
  ASSERT_EQ(loaded.load(signature, true, std::string()), 0);
  EXPECT_EQ(BytesOf(loaded.agentCertificate), BytesOf(configuration.agentCertificate));
  EXPECT_EQ(BytesOf(loaded.authKey), BytesOf(configuration.authKey));
  const hw_certificate before = configuration.getAgentCertificate();
  const hw_certificate after = loaded.getAgentCertificate();
  EXPECT_EQ(X509_cmp(before.get(), after.get()), 0);
  const hw_private_key key = loaded.getPrivateKey();
  EXPECT_EQ(EVP_PKEY_eq(key.get(), X509_get0_pubkey(after.get())), 1);
}

TEST_F(KeyMaterialTest, AuthKeyIs32FreshBytes) {
  agentdata__PelmarConfiguration configuration(proxy_, nullptr);
  configuration.generateAuthKey();
  const std::string first = BytesOf(configuration.authKey);
  configuration.generateAuthKey();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(configuration.authKey.__size, 32);
  EXPECT_NE(BytesOf(configuration.authKey), first);
}

TEST_F(KeyMaterialTest, FailuresAndWhatTheyLeave) {
  agentdata__PelmarConfiguration configuration(proxy_, nullptr);
  const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x05};
  xsd__base64Binary junkField;
  junkField.__ptr = const_cast<unsigned char*>(junk);
  junkField.__size = sizeof junk;

  // No private key: -1, and the certificate member stays as it was.
  configuration.agentCertificate = junkField;
  EXPECT_EQ(StatusOf([&] { configuration.generateAgentCertificate(); }), -1);
  EXPECT_EQ(BytesOf(configuration.agentCertificate), BytesOf(junkField));

  // Empty members: the management exception; undecodable bytes: the integer.
  agentdata__PelmarConfiguration empty(proxy_, nullptr);
  EXPECT_EQ(StatusOf([&] { empty.getAgentCertificate(); }), -1);
  EXPECT_EQ(StatusOf([&] { empty.getPrivateKey(); }), -1);
  EXPECT_THROW(configuration.getAgentCertificate(), int);
  configuration.privateKey = junkField;
  EXPECT_THROW(configuration.getPrivateKey(), int);
  EXPECT_EQ(StatusOf([&] { configuration.generateAgentCertificate(); }), -1);
  EXPECT_EQ(BytesOf(configuration.agentCertificate), BytesOf(junkField));
  junkField.__ptr = nullptr;
  junkField.__size = 0;
}

}  // namespace vorm::key_material_test
