#include "cipher/algorithm.h"

namespace Encryption {

Algorithm::~Algorithm() = default;

int32_t Algorithm::encrypt_buffers(const std::vector<uint32_t>&, const std::vector<unsigned char*>&,
                                   const std::vector<unsigned char*>&) {
  throw "encrypt_buffers not implemented.";
}

bool Algorithm::canEncryptMultipleBlocks() { throw "canEncryptMultipleBlocks not implemented."; }

int32_t Algorithm::revision() const { return 2; }
int32_t Algorithm::keyBits() const { return m_info.keyBits; }
std::string Algorithm::displayName() const { return m_info.displayName; }
std::string Algorithm::shortName() const { return m_info.shortName; }
int32_t Algorithm::rating() const { return m_info.rating; }
int32_t Algorithm::algorithmId() const { return m_info.algorithmId; }
int32_t Algorithm::setKey(const unsigned char*, uint32_t, int) { return -1; }
void Algorithm::setIV(const unsigned char*) {}

}  // namespace Encryption
