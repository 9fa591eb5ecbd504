#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vault/handshake_messages.h"
#include "vault/handshake_steps.h"
#include "vault/hs_context.h"

// The vault handshake over a freshly opened connection. The caller builds
// the session's transports (byte transport, Blowfish128 cipher, encrypting
// transport over both), a ClientInfo and a ClientHSContext, then runs a
// ClientHandShake on them. All of it lives for one attempt on the
// connection's thread.
class HandShake : public ContextContainer {
 public:
  explicit HandShake(HSContext* context) : ContextContainer(context) {}
  ~HandShake() override;
  HandShake(const HandShake&) = delete;
  HandShake& operator=(const HandShake&) = delete;

  // Runs the steps in order until one gives other than 1: that result, or 1.
  // An error of the error classes raised in a step is thrown by pointer
  // (VError*, the catcher deletes it) as "BRTP" 5734 holding the cause; a
  // TransportError is logged as "BRTP" 4828 and gives -1; any other
  // exception gives -1. -1 without steps.
  int32_t run();

  // The vault's encryption choice once step 6 has checked its message: 1
  // Blowfish, 2 AES keyed from the session key text, 3 (or other) the byte
  // transport alone.
  int32_t result = 0;

 protected:
  std::vector<std::unique_ptr<HSStep>> steps;
};

class ClientHandShake : public HandShake {
 public:
  static constexpr size_t kSessionKeyCapacity = 50;

  explicit ClientHandShake(ClientHSContext* context);
  // Wipes the key material (greeting, challenges, key texts, session key).
  ~ClientHandShake() override;

  Message1 message1;
  Message2 message2;
  Message3 message3;
  Message4 message4;
  Message5 message5;
  Message6 message6;
  std::string sessionKey;
};
