#include "console/testing/zad_test_support.h"

#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zad_test {

namespace {

void run(const std::string& dir, const std::string& command) {
  const std::string line = "cd '" + dir + "' && " + command + " >>openssl.log 2>&1";
  if (std::system(line.c_str()) != 0)
    throw std::runtime_error("openssl failed: " + command + "\n" +
                             platform::testing::Slurp(dir + "/openssl.log"));
}

Certificates make(const std::string& dir) {
  platform::testing::Put(dir + "/san.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  platform::testing::Put(dir + "/wrong.ext", "subjectAltName=DNS:elsewhere.example\n");
  platform::testing::Put(dir + "/index.txt", "");
  platform::testing::Put(dir + "/serial.txt", "1000\n");
  platform::testing::Put(dir + "/ca.cnf",
                         "[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\n"
                         "new_certs_dir = .\nserial = serial.txt\ndefault_md = sha256\n"
                         "policy = anything\nunique_subject = no\n"
                         "[anything]\ncommonName = supplied\n");
  for (const char* name : {"ca", "other", "server", "agent"})
    run(dir, std::string("openssl genrsa -out ") + name + ".key 2048");
  run(dir, "openssl req -x509 -new -key ca.key -sha256 -days 30 -subj /CN=ZadTestCA -out ca.pem");
  run(dir,
      "openssl req -x509 -new -key other.key -sha256 -days 30 -subj /CN=OtherCA -out other.pem");
  run(dir, "openssl req -new -key server.key -subj /CN=localhost -out server.csr");
  run(dir, "openssl req -new -key server.key -subj /CN=elsewhere.example -out wrong.csr");
  run(dir, "openssl req -new -key agent.key -subj /CN=agent -out agent.csr");
  const std::string sign = "openssl x509 -req -days 30 -CAcreateserial ";
  run(dir,
      sign + "-in server.csr -CA ca.pem -CAkey ca.key -sha256 -extfile san.ext -out server.pem");
  run(dir,
      sign + "-in wrong.csr -CA ca.pem -CAkey ca.key -sha256 -extfile wrong.ext -out wrong.pem");
  run(dir, sign +
               "-in server.csr -CA other.pem -CAkey other.key -sha256 -extfile san.ext "
               "-out unknown.pem");
  run(dir, sign + "-in server.csr -CA ca.pem -CAkey ca.key -sha1 -extfile san.ext -out sha1.pem");
  run(dir, sign + "-in agent.csr -CA ca.pem -CAkey ca.key -sha256 -out agent.pem");
  run(dir,
      "openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -startdate 20200101000000Z "
      "-enddate 20200201000000Z -extfile san.ext -notext -in server.csr -out expired.pem");
  Certificates c;
  c.caPem = dir + "/ca.pem";
  c.otherCaPem = dir + "/other.pem";
  c.serverKey = dir + "/server.key";
  c.serverPem = dir + "/server.pem";
  c.wrongNamePem = dir + "/wrong.pem";
  c.expiredPem = dir + "/expired.pem";
  c.unknownCaPem = dir + "/unknown.pem";
  c.sha1Pem = dir + "/sha1.pem";
  c.agentKey = dir + "/agent.key";
  c.agentPem = dir + "/agent.pem";
  FILE* file = std::fopen(c.agentPem.c_str(), "r");
  X509* agent = file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
  if (file != nullptr) std::fclose(file);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (agent == nullptr || X509_digest(agent, EVP_sha256(), digest, &length) != 1)
    throw std::runtime_error("agent certificate unreadable");
  X509_free(agent);
  c.agentSha256 = hexOf(std::vector<std::uint8_t>(digest, digest + length));
  return c;
}

std::string field(const std::string& line, const std::string& key) {
  const std::string marker = "\"" + key + "\": ";
  const std::size_t at = line.find(marker);
  if (at == std::string::npos) return "";
  std::size_t start = at + marker.size();
  if (line[start] == '"') {
    const std::size_t end = line.find('"', start + 1);
    return line.substr(start + 1, end - start - 1);
  }
  std::size_t end = start;
  while (end < line.size() && line[end] != ',' && line[end] != '}') ++end;
  return line.substr(start, end - start);
}

}  // namespace

std::string PeerEvent::field(const std::string& key) const { return zad_test::field(line, key); }

std::string PeerEvent::text(const std::string& hexKey) const {
  const std::vector<std::uint8_t> bytes = bytesOf(field(hexKey));
  return std::string(bytes.begin(), bytes.end());
}

const Certificates& certificates() {
  static platform::testing::TempFolder folder;
  static const Certificates made = make(folder.path());
  return made;
}

ZAD::ZadTlsTrust trustedCa() {
  ZAD::ZadTlsTrust trust;
  trust.caFile = certificates().caPem;
  return trust;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  const std::string text = platform::testing::Slurp(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

AgentCredentials::AgentCredentials() {
  const Certificates& c = certificates();
  FILE* file = std::fopen(c.agentKey.c_str(), "r");
  if (file != nullptr) {
    key_ = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
  }
  file = std::fopen(c.agentPem.c_str(), "r");
  if (file != nullptr) {
    certificate_ = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
  }
  if (key_ == nullptr || certificate_ == nullptr)
    throw std::runtime_error("agent credentials unreadable");
}

AgentCredentials::~AgentCredentials() {
  EVP_PKEY_free(key_);
  X509_free(certificate_);
}

ZadPeer::ZadPeer(const std::string& scenario) {
  const std::string file = folder_ / "scenario.json";
  platform::testing::Put(file, scenario);
  process_ = std::make_unique<csl_test::PeerProcess>(std::vector<std::string>{
      "/usr/bin/python3", std::string(OSTRAVEL_SOURCE_DIR) + "/tests/peers/zad_peer.py",
      "--state-dir", folder_ / "state", "--scenario", file});
  const std::string line = process_->NextLine(20000);
  if (line.rfind("READY", 0) != 0) throw std::runtime_error("zad peer did not start: " + line);
  std::istringstream ports(line.substr(5));
  for (int port = 0; ports >> port;) ports_.push_back(port);
}

std::vector<PeerEvent> ZadPeer::events() const {
  std::ifstream lines(folder_ / "state/events.jsonl");
  std::vector<PeerEvent> out;
  for (std::string line; std::getline(lines, line);) {
    PeerEvent e;
    e.listener = std::atoi(field(line, "listener").c_str());
    e.conn = std::atoi(field(line, "conn").c_str());
    e.event = field(line, "event");
    e.dir = field(line, "dir");
    const std::string type = field(line, "type");
    e.type = type.empty() ? -1 : std::atoi(type.c_str());
    e.payload = field(line, "payload");
    e.inner = field(line, "inner");
    e.bytes = field(line, "bytes");
    e.sha256 = field(line, "sha256");
    e.line = line;
    out.push_back(e);
  }
  return out;
}

std::vector<PeerEvent> ZadPeer::waitFor(
    const std::function<bool(const std::vector<PeerEvent>&)>& done,
    std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::vector<PeerEvent> now = events();
    if (done(now) || std::chrono::steady_clock::now() > deadline) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<PeerEvent> ZadPeer::framesIn() const {
  std::vector<PeerEvent> frames;
  for (const PeerEvent& e : events())
    if (e.event == "frame" && e.dir == "in") frames.push_back(e);
  return frames;
}

std::string listener(const std::string& connections, const std::string& certPem,
                     const std::string& extra) {
  const Certificates& c = certificates();
  return "{\"cert\": \"" + (certPem.empty() ? c.serverPem : certPem) + "\", \"key\": \"" +
         c.serverKey + "\", \"client_ca\": \"" + c.caPem + "\", \"connections\": " + connections +
         extra + "}";
}

std::string stringsHex(const std::vector<std::string>& texts) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& text : texts) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  return hexOf(bytes);
}

}  // namespace zad_test
