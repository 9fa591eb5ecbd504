#pragma once
// Fixtures of the console tunnel tests: certificates made with the openssl
// command, the agent's key and certificate loaded from them, and the
// scripted proxy tests/peers/zad_peer.py.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/zad_connection_manager.h"
#include "csl/testing/peer_process.h"
#include "platform/testing/temp_folder.h"
#include "vault/testing/vault_test_support.h"

namespace zad_test {

// One set per test binary, made on first use: a test CA, a second CA the
// agent does not trust, the proxy's certificates (SAN localhost and
// 127.0.0.1 unless named otherwise) and the agent's RSA certificate.
struct Certificates {
  std::string caPem;
  std::string otherCaPem;
  std::string serverKey;
  std::string serverPem;     // by the test CA, SHA-256 with RSA
  std::string wrongNamePem;  // by the test CA, SAN elsewhere.example only
  std::string expiredPem;    // by the test CA, valid in 2020 only
  std::string unknownCaPem;  // by the other CA
  std::string sha1Pem;       // by the test CA, signed with SHA-1
  std::string agentKey;
  std::string agentPem;     // by the test CA
  std::string agentSha256;  // the agent certificate's DER fingerprint, lower-case hex
};
const Certificates& certificates();

// Trust in the test CA through the CA-file setting.
ZAD::ZadTlsTrust trustedCa();

// A file's bytes.
std::vector<std::uint8_t> fileBytes(const std::string& path);

// The agent's key and certificate, owned.
class AgentCredentials {
 public:
  AgentCredentials();
  ~AgentCredentials();
  AgentCredentials(const AgentCredentials&) = delete;
  AgentCredentials& operator=(const AgentCredentials&) = delete;
  EVP_PKEY* key() const { return key_; }
  X509* certificate() const { return certificate_; }

 private:
  EVP_PKEY* key_ = nullptr;
  X509* certificate_ = nullptr;
};

// One JSON event line of the peer, with its fields as text.
struct PeerEvent {
  int listener = 0;
  int conn = 0;
  std::string event;
  std::string dir;
  int type = -1;
  std::string payload;  // hex
  std::string inner;    // hex, GZIP frames
  std::string bytes;    // hex, greetings
  std::string sha256;
  // The whole JSON line, for the fields decoded from SOAP and FAILURE frames.
  std::string line;
  // A field of the line as text ("" when absent); a hex field as its text.
  std::string field(const std::string& key) const;
  std::string text(const std::string& hexKey) const;
};

class ZadPeer {
 public:
  // The scenario's JSON text (see the peer's usage).
  explicit ZadPeer(const std::string& scenario);
  ZadPeer(const ZadPeer&) = delete;
  ZadPeer& operator=(const ZadPeer&) = delete;

  int port(int listener = 0) const { return ports_.at(static_cast<std::size_t>(listener)); }
  std::vector<PeerEvent> events() const;
  // Waits (for at most the time-out) until the predicate holds for the
  // events so far; the events then.
  std::vector<PeerEvent> waitFor(
      const std::function<bool(const std::vector<PeerEvent>&)>& done,
      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  std::vector<PeerEvent> framesIn() const;

 private:
  platform::testing::TempFolder folder_;
  std::unique_ptr<csl_test::PeerProcess> process_;
  std::vector<int> ports_;
};

// A listener's JSON with the test CA's proxy certificate unless another is
// given, and the given connection scripts (a JSON array of arrays).
std::string listener(const std::string& connections, const std::string& certPem = "",
                     const std::string& extra = "");

// A payload of zero-terminated strings, as hex (SOAP requests, failures).
std::string stringsHex(const std::vector<std::string>& texts);

inline std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  return vault_test::hex(bytes.data(), bytes.size());
}
inline std::vector<std::uint8_t> bytesOf(const std::string& hex) {
  return vault_test::fromHex(hex);
}

}  // namespace zad_test
