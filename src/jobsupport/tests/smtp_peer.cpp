#include "smtp_peer.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_smtp {

std::string MakeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ostravel-smtp-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

SmtpPeer::SmtpPeer(std::vector<std::string> arguments) : folder_(MakeTempFolder()) {
  std::vector<std::string> argv{"/usr/bin/python3", std::string(OSTRAVEL_SOURCE_DIR) + "/tests/peers/smtp_server.py"};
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
