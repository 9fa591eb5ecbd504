#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <typeinfo>

#include "cipher/aes.h"
#include "cipher/agent_settings.h"
#include "cipher/blowfish.h"
#include "cipher/cipher_settings.h"
#include "cipher/des.h"
#include "cipher/enc_dispatch.h"
#include "cipher/qwik_vcrypt.h"
#include "cipher/tests/cipher_test_support.h"
#include "csl/agent_registry.h"
#include "csl/ov_trace.h"
#include "csl/tests/test_support.h"
#include "platform/registry.h"
#include "platform/testing/scoped_hooks.h"

namespace {

using cipher_test::Bytes;

TEST(EncOpen, IdTable) {
  const struct {
    int32_t id;
    const std::type_info& type;
  } rows[] = {
      {1, typeid(Encryption::DES)},       {2, typeid(Encryption::Qwik)},
      {3, typeid(Encryption::VCrypt)},    {4, typeid(Encryption::Blowfish128)},
      {5, typeid(Encryption::TripleDES)}, {6, typeid(Encryption::Blowfish56)},
      {8, typeid(Encryption::AES)},
  };
  for (const auto& row : rows) {
    auto c = enc_open(row.id, 0);
    ASSERT_TRUE(c) << row.id;
    EXPECT_EQ(typeid(*c), row.type) << row.id;
  }
  for (int32_t id : {0, 7, 10, -1, 11, 1000}) EXPECT_FALSE(enc_open(id, 0)) << id;
}

TEST(EncOpen, Id9TakesAesNiOnlyWhenTheProcessorHasItAndFlagsAllow) {
  auto plain = enc_open(9, 1);
  ASSERT_TRUE(plain);
  EXPECT_EQ(typeid(*plain), typeid(Encryption::AES256));
  auto chosen = enc_open(9, 0);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(typeid(*chosen), cipher_test::processorHasAesFlag() ? typeid(Encryption::AESNI256)
                                                                : typeid(Encryption::AES256));
  EXPECT_EQ(chosen->algorithmId(), 9);
  EXPECT_EQ(Encryption::processorHasAesNi(), cipher_test::processorHasAesFlag());
}

class CollectingTrace : public csl::TraceFormatter, public csl::TraceWriter {
 public:
  std::string Header(const char*, const char*, int) override { return "["; }
  std::string Closing() override { return "]"; }
  void Write(const char* text) override { written += text; }
  std::string written;
};

TEST(EncOpen, TracesTheAesNiChoiceUnderItsSwitch) {
  CollectingTrace trace;
  csl::traceFormatter = &trace;
  csl::traceWriter = &trace;
  (void)enc_open(9, 1);
  EXPECT_EQ(trace.written, "");
  Encryption::traceENC = true;
  csl::TraceCategory::ENTER = true;
  (void)enc_open(9, 1);
  (void)enc_open(7, 0);
  Encryption::traceENC = false;
  csl::TraceCategory::ENTER = false;
  csl::traceFormatter = nullptr;
  csl::traceWriter = nullptr;
  EXPECT_NE(trace.written.find("[Not using AES-NI for encryption.]"), std::string::npos)
      << trace.written;
  EXPECT_NE(trace.written.find("enter id[7] flags[0]"), std::string::npos);
  EXPECT_NE(trace.written.find("exit result[none]"), std::string::npos);
}

TEST(EncOpen, HolderCryptsInTheKeyedDirection) {
  std::shared_ptr<Encryption::Algorithm> cipher = enc_open(4, 0);
  ASSERT_EQ(cipher->open(1, "holder"), 1);
  auto* holder = new VEncrypt(cipher);
  const Bytes clear = cipher_test::randomBytes(20, 1);
  Bytes viaHolder = clear, direct = clear;
  EXPECT_EQ(enc_encrypt(holder, viaHolder.data(), 20), 1);
  cipher->crypt(direct.data(), 20);
  EXPECT_EQ(viaHolder, direct);
  ASSERT_EQ(cipher->open(0, "holder"), 1);
  EXPECT_EQ(enc_decrypt(holder, viaHolder.data(), 20), 1);
  EXPECT_EQ(viaHolder, clear);
  EXPECT_EQ(enc_close(holder), 0);
  EXPECT_EQ(cipher.use_count(), 1);
  EXPECT_EQ(enc_close(nullptr), 0);
  EXPECT_EQ(enc_encrypt(nullptr, viaHolder.data(), 20), 0);
}

using cipher_test::MapSource;

class CipherSettingsTest : public ::testing::Test {
 protected:
  void install() {
    previous_ = Encryption::SetAgentSettingSource(&source_);
    Encryption::reloadCipherSettings();
  }
  void TearDown() override {
    Encryption::SetAgentSettingSource(previous_);
    Encryption::reloadCipherSettings();
  }
  MapSource source_;
  Encryption::AgentSettingSource* previous_ = nullptr;
};

Bytes blowfishOutput() {
  Encryption::Blowfish128 c;
  Bytes data = cipher_test::randomBytes(13, 2);
  EXPECT_EQ(c.open(1, "iv test"), 1);
  c.crypt(data.data(), 13);
  return data;
}

// The agent's registry key in a hive folder of the test's own.
class RegistryFolder {
 private:
  cipher_test::TempDir dir_;
  platform::testing::ScopedRegistryFolder installed_{dir_ / "Registry"};
};

TEST_F(CipherSettingsTest, DefaultsWhenTheRegistryHoldsNothing) {
  RegistryFolder registry;
  Encryption::reloadCipherSettings();
  const auto settings = Encryption::cipherSettings();
  EXPECT_EQ(settings->sessionKeySecret, "Xq4!Lz8%Tn2&Hv6^Pb0=");
  EXPECT_EQ(cipher_test::hex(settings->iv.data(), 8), "ebdab03708a7249a");
  EXPECT_EQ(cipher_test::hex(settings->desDerivationKey.data(), 8), "b1ec2805c0b7846f");
}

TEST_F(CipherSettingsTest, ReadsTheAgentRegistryKey) {
  RegistryFolder registry;
  const std::string iv = "0011223344556677";
  ASSERT_EQ(writeAgentRegistryValue("VaultCipherIV", iv.c_str(), iv.size() + 1), 1);
  const std::string secret = "01234567890123456789";
  ASSERT_EQ(writeAgentRegistryValue("VaultSessionKeySecret", secret.c_str(), secret.size() + 1), 1);
  Encryption::reloadCipherSettings();
  const auto settings = Encryption::cipherSettings();
  EXPECT_EQ(cipher_test::hex(settings->iv.data(), 8), iv);
  EXPECT_EQ(settings->sessionKeySecret, secret);
  EXPECT_EQ(settings->desDerivationKey, Encryption::kDefaultDesDerivationKey);
}

TEST_F(CipherSettingsTest, ConfiguredValuesAreUsedByNewObjects) {
  const Bytes before = blowfishOutput();
  Encryption::AES256 defaultAes;
  ASSERT_EQ(defaultAes.setPassphrase("iv test"), 1);
  source_.values = {{"VaultCipherIV", "0011223344556677"},
                    {"VaultDesDerivationKey", "fedcba9876543210"},
                    {"VaultSessionKeySecret", "abcdefghij klmnopqr~"}};
  install();
  const auto settings = Encryption::cipherSettings();
  EXPECT_EQ(settings->sessionKeySecret, "abcdefghij klmnopqr~");
  EXPECT_EQ(cipher_test::hex(settings->desDerivationKey.data(), 8), "fedcba9876543210");
  EXPECT_NE(blowfishOutput(), before);
  // AES writes the 8-byte IV twice.
  Encryption::AES256 configured;
  ASSERT_EQ(configured.setPassphrase("iv test"), 1);
  const Bytes iv16 = cipher_test::fromHex("00112233445566770011223344556677");
  defaultAes.setIV(iv16.data());
  Bytes a = cipher_test::randomBytes(32, 3), b = a;
  configured.crypt(a.data(), 32);
  defaultAes.crypt(b.data(), 32);
  EXPECT_EQ(a, b);
}

TEST_F(CipherSettingsTest, InvalidValuesFallBackWithOneLineWithoutTheValue) {
  source_.values = {{"VaultCipherIV", "00112233445566ZZ"},
                    {"VaultDesDerivationKey", "0011"},
                    {"VaultSessionKeySecret", "tooShortSecret"}};
  csl_test::RecordingLogger logger;
  I18NMessage::ThreadLoggerOverride use(&logger);
  install();
  const auto settings = Encryption::cipherSettings();
  (void)Encryption::cipherSettings();
  EXPECT_EQ(settings->sessionKeySecret, Encryption::kDefaultSessionKeySecret);
  EXPECT_EQ(settings->iv, Encryption::kDefaultCipherIV);
  EXPECT_EQ(settings->desDerivationKey, Encryption::kDefaultDesDerivationKey);
  ASSERT_EQ(logger.texts.size(), 3u);
  const char* names[] = {"VaultSessionKeySecret", "VaultCipherIV", "VaultDesDerivationKey"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(logger.texts[i].find(names[i]), std::string::npos) << logger.texts[i];
    EXPECT_NE(logger.texts[i].find("4330"), std::string::npos) << logger.texts[i];
    for (const auto& [name, value] : source_.values)
      EXPECT_EQ(logger.texts[i].find(value), std::string::npos);
    EXPECT_EQ(logger.severities[i], 2);
  }
}

}  // namespace
