#include "jobsupport/testing/smtp_peer.h"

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
  RunOpenssl(folder,
             "req -x509 " + newKey + " -subj '/CN=Ostravel Test CA' -keyout ca.key -out ca.pem");
  auto issue = [&](const std::string& name, const std::string& altName) {
    { std::ofstream(folder + "/" + name + ".ext") << "subjectAltName=" << altName << "\n"; }
    RunOpenssl(folder, "req " + newKey + " -subj /CN=" + name + " -keyout " + name + ".key -out " +
                           name + ".csr");
    RunOpenssl(folder, "x509 -req -in " + name +
                           ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile " +
                           name + ".ext -out " + name + ".pem");
  };
  issue("right", "IP:127.0.0.1");
  issue("other", "DNS:mail.example.test");
  RunOpenssl(folder, "req -x509 " + newKey +
                         " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout "
                         "untrusted.key -out untrusted.pem");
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
  std::vector<std::string> argv{"/usr/bin/python3",
                                std::string(OSTRAVEL_SOURCE_DIR) + "/tests/peers/smtp_server.py"};
  for (std::string& a : arguments) argv.push_back(a == "{dir}" ? folder_ : a);
  process_ = std::make_unique<csl_test::PeerProcess>(std::move(argv));
  const std::string first = NextEvent(15000);
  if (first.rfind("PORT ", 0) != 0) throw std::runtime_error("SMTP peer did not start: " + first);
  port_ = std::atoi(first.c_str() + 5);
}

SmtpPeer::~SmtpPeer() {
  process_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace testing_smtp
