#include "vault/conninfo.h"

#include <openssl/crypto.h>

#include <cstring>

conninfo* copyConnectionInfo(conninfo* destination, const conninfo* source) {
  if (destination != source) std::memcpy(destination, source, sizeof(conninfo));
  return destination;
}

void wipeConnectionSecrets(conninfo* info) {
  OPENSSL_cleanse(info->password, sizeof info->password);
  OPENSSL_cleanse(info->dialUpPassword, sizeof info->dialUpPassword);
}
