#pragma once
// The agent's key material checked with the openssl command as oracle: the
// DER bytes are written to files in a folder and the command's output read.
#include <cstdio>
#include <fstream>
#include <string>

namespace vorm::config_testing {

// Standard output and error of a shell command.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  ::pclose(pipe);
  return out;
}

inline std::string WriteBytes(const std::string& path, const unsigned char* bytes, int size) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), size);
  return path;
}

// The bytes of a base64 member.
template <class Field>
std::string BytesOf(const Field& field) {
  return field.__ptr ? std::string(reinterpret_cast<const char*>(field.__ptr),
                                   static_cast<size_t>(field.__size))
                     : std::string();
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// `openssl rsa -check` of a PKCS #1 DER key: valid, 4096 bits, e = 65537.
inline bool IsAgentRsaKey(const std::string& derPath) {
  const std::string out =
      CommandOutput("openssl rsa -inform DER -in '" + derPath + "' -check -noout -text");
  return Contains(out, "RSA key ok") && Contains(out, "Private-Key: (4096 bit") &&
         Contains(out, "publicExponent: 65537 (0x10001)");
}

// `openssl x509 -text`: version 3, subject and issuer CN "Orvanta", no
// extensions.
inline bool IsAgentCertificate(const std::string& derPath) {
  const std::string out =
      CommandOutput("openssl x509 -inform DER -in '" + derPath + "' -noout -text -nameopt oneline");
  return Contains(out, "Version: 3 (0x2)") && Contains(out, "Issuer: CN = Orvanta") &&
         Contains(out, "Subject: CN = Orvanta") && !Contains(out, "X509v3");
}

}  // namespace vorm::config_testing
