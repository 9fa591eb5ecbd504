#include "legacy/testing/legacy_test_support.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "agent/config/agent_info.h"
#include "console/testing/zad_test_support.h"
#include "management/schema/notification_context.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace legacy_test {

namespace {

void SetBytes(struct soap* context, xsd__base64Binary& target, const std::string& bytes) {
  target.soap = context;
  target.__size = static_cast<int>(bytes.size());
  target.__ptr = static_cast<unsigned char*>(soap_malloc(context, bytes.size()));
  std::copy(bytes.begin(), bytes.end(), target.__ptr);
}

std::string Der(const std::string& pemPath, bool key) {
  FILE* file = std::fopen(pemPath.c_str(), "r");
  if (file == nullptr) throw std::runtime_error("unreadable " + pemPath);
  unsigned char* der = nullptr;
  int length = -1;
  if (key) {
    EVP_PKEY* k = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    if (k != nullptr) length = i2d_PrivateKey(k, &der);
    EVP_PKEY_free(k);
  } else {
    X509* c = PEM_read_X509(file, nullptr, nullptr, nullptr);
    if (c != nullptr) length = i2d_X509(c, &der);
    X509_free(c);
  }
  std::fclose(file);
  if (length <= 0) throw std::runtime_error("undecodable " + pemPath);
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return out;
}

}  // namespace

int WatchingLogger::Log(const std::string& text, int, int) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_ += text;
    if (!text.empty() && text.back() != '\n') texts_ += '\n';
    const std::size_t id = text.find("ID=\"");
    if (id != std::string::npos) numbers_.push_back(std::atoi(text.c_str() + id + 4));
  }
  changed_.notify_all();
  return 1;
}

bool WatchingLogger::WaitFor(int number, int count) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
    return std::count(numbers_.begin(), numbers_.end(), number) >= count;
  });
}

int WatchingLogger::Count(int number) {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count(numbers_.begin(), numbers_.end(), number));
}

std::string WatchingLogger::Texts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

void WritePelmarConfig(const std::string& folder, const std::string& address, int port,
                       const std::string& agentId) {
  const std::string configuration = folder + "/Data/Configuration/";
  std::filesystem::create_directories(configuration);
  vorm::AgentInfo info(configuration);
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  {
    agentdata__PelmarConfiguration document(&context, &info);
    document.useDirectConsole = true;
    const zad_test::Certificates& certificates = zad_test::certificates();
    SetBytes(&context, document.privateKey, Der(certificates.agentKey, true));
    SetBytes(&context, document.agentCertificate, Der(certificates.agentPem, false));
    SetBytes(&context, document.authKey, std::string(32, '\x5a'));
    document.agentId = agentId;
    if (!address.empty()) {
      agentdata__ZADServer server;
      server.soap_default(&context);
      server.address = address;
      server.port = static_cast<unsigned int>(port);
      document.servers.push_back(server);
    }
    agentdata__ZADReconnection step;
    step.soap_default(&context);
    step.retryAttempts = 0;
    step.retryWait = 1;
    document.reconnectProfile.push_back(step);
    std::string signature;
    document.save(signature, true, "");
  }
  context.destroy();
}

AgentNetworkSettings TestNetwork() {
  AgentNetworkSettings network;
  network.consoleServerCAFile = zad_test::certificates().caPem;
  network.zadLoopPause = std::chrono::milliseconds(1);
  network.zadTimings.selectWait = std::chrono::milliseconds(200);
  network.zadTimings.answerWait = std::chrono::seconds(30);
  network.zadTimings.connectWait = std::chrono::seconds(5);
  network.zadTimings.second = std::chrono::milliseconds(1);
  network.zadTimings.responsePass = std::chrono::milliseconds(1);
  return network;
}

bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::map<std::string, int> WaitForListeners(Agent& agent, std::size_t count) {
  std::map<std::string, int> ports;
  Eventually([&] {
    ports = agent.ListeningPorts();
    return ports.size() >= count;
  });
  return ports;
}

}  // namespace legacy_test
