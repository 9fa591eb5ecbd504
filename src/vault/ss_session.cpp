#include "vault/ss_session.h"

SsSession::~SsSession() {
  mgr.releaseTransport();
  wipeConnectionSecrets(&params);
}
