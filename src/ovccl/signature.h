#pragma once

#include <string>

struct evp_md_ctx_st;

namespace ovccl {

// One SHA-1 computation (FIPS 180) giving the signatures of configuration
// documents: 40 lower-case hexadecimal digits. Not thread-safe; one
// computation per object.
class Signature {
 public:
  // Objects that have a signature.
  class SignableObject {
   public:
    virtual ~SignableObject() = default;
    // A new 20-byte SHA-1 digest of the signable form; the caller frees it
    // with delete[].
    virtual unsigned char* digest() const = 0;
  };

  static constexpr int kDigestSize = 20;

  Signature();
  virtual ~Signature();
  Signature(const Signature&) = delete;
  Signature& operator=(const Signature&) = delete;

  // A negative length adds nothing; data after finish is ignored.
  void update(const char* data, int length);
  void finish();
  // Empty before finish.
  std::string toString() const;

  // A new 20-byte digest; the caller frees it with delete[].
  static unsigned char* digest(const char* data, int length);
  static std::string hexDigest();
  static std::string hexDigest(const char* data, int length);
  static std::string hexDigest(const std::string& text);
  // Null: the digest of empty input.
  static std::string hexDigest(const SignableObject* object);
  static std::string toHex(const unsigned char* digest);

 private:
  int m_state = 0;
  evp_md_ctx_st* m_context = nullptr;
  unsigned char* m_digest = nullptr;
};

}  // namespace ovccl
