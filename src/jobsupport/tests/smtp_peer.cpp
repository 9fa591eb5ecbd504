#include "smtp_peer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_smtp {

std::string MakeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ostravel-smtp-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

namespace {

void RunOpenssl(const std::string& folder, const std::string& arguments) {
  const std::string command = "cd '" + folder + "' && openssl " + arguments + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: openssl " + arguments);
}

}  // namespace

TestPki MakeTestPki(const std::string& folder) {
  const std::string newKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1";
  RunOpenssl(folder, "req -x509 " + newKey + " -subj '/CN=Ostravel Test CA' -keyout ca.key -out ca.pem");
  auto issue = [&](const std::string& name, const std::string& altName) {
    {
      std::ofstream(folder + "/" + name + ".ext") << "subjectAltName=" << altName << "\n";
    }
    RunOpenssl(folder, "req " + newKey + " -subj /CN=" + name + " -keyout " + name + ".key -out " + name + ".csr");
    RunOpenssl(folder, "x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile " +
                           name + ".ext -out " + name + ".pem");
  };
  issue("right", "IP:127.0.0.1");
  issue("other", "DNS:mail.example.test");
  RunOpenssl(folder, "req -x509 " + newKey +
                         " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout untrusted.key -out untrusted.pem");
  TestPki pki;
  pki.folder = folder;
  pki.caFile = folder + "/ca.pem";
  pki.rightCert = folder + "/right.pem";
  pki.rightKey = folder + "/right.key";
  pki.otherNameCert = folder + "/other.pem";
  pki.otherNameKey = folder + "/other.key";
  pki.untrustedCert = folder + "/untrusted.pem";
  pki.untrustedKey = folder + "/untrusted.key";
  return pki;
}

SmtpPeer::SmtpPeer(std::vector<std::string> arguments) : folder_(MakeTempFolder()) {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> argv{"/usr/bin/python3", std::string(OSTRAVEL_SOURCE_DIR) + "/tests/peers/smtp_server.py"};
  for (std::string& a : arguments) argv.push_back(a == "{dir}" ? folder_ : a);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  toPeer_ = in[1];
  fromPeer_ = out[0];
  const std::string first = NextEvent(15000);
  if (first.rfind("PORT ", 0) != 0) throw std::runtime_error("SMTP peer did not start: " + first);
  port_ = std::atoi(first.c_str() + 5);
}

SmtpPeer::~SmtpPeer() {
  close(toPeer_);
  int status = 0;
  // The peer ends when its input closes; make sure it does.
  for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20000);
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  close(fromPeer_);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string SmtpPeer::NextEvent(int timeoutMs) {
  for (;;) {
    const std::size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    pollfd p{fromPeer_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return "";
    char chunk[4096];
    const ssize_t n = read(fromPeer_, chunk, sizeof chunk);
    if (n <= 0) return "";
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace testing_smtp
