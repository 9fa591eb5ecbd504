#pragma once

#include <cstdint>
#include <memory>

#include "vault/handshake_messages.h"

// The client's six handshake steps, one per message: odd steps send, even
// steps receive. Step results: 1 go on; 0 the vault's message was
// unreadable or did not match; -1 failure (a missing object, a failed
// transfer). Exceptions of the transports pass through to the runner.

class HSStep;

class StepScenario {
 public:
  virtual ~StepScenario() = default;
  virtual int32_t run(HSStep* step) = 0;
};

// beforeSend, send; the first result other than 1 ends it.
class SenderScenario : public StepScenario {
 public:
  int32_t run(HSStep* step) override;
};

// beforeReceive, receive, afterReceive; the first result other than 1 ends it.
class ReceiverScenario : public StepScenario {
 public:
  int32_t run(HSStep* step) override;
};

class HSStep : public ContextContainer {
 public:
  // The message belongs to the handshake; the scenario to the step.
  HSStep(HSContext* context, DataBlock* message, std::unique_ptr<StepScenario> scenario)
      : ContextContainer(context), message_(message), scenario_(std::move(scenario)) {}

  // The scenario's result; -1 without one.
  virtual int32_t run();
  virtual int32_t beforeReceive() { return 1; }
  // 1 received, 0 unreadable, -1 nothing received or no message.
  virtual int32_t receive();
  virtual int32_t afterReceive() { return 1; }
  virtual int32_t beforeSend() { return 1; }
  // 1 sent, -1 otherwise.
  virtual int32_t send();
  virtual DataBlock* getDataBlock() { return message_; }

 private:
  DataBlock* message_;
  std::unique_ptr<StepScenario> scenario_;
};

// Message1 from the client version.
class ClientHandShakeStep1 : public HSStep {
 public:
  using HSStep::HSStep;
  int32_t beforeSend() override;
};

// Message2 under the first key; may switch the connection to TLS.
class ClientHandShakeStep2 : public HSStep {
 public:
  using HSStep::HSStep;
  int32_t beforeReceive() override;
  int32_t afterReceive() override;
};

// Message3: the client's identity under the first key.
class ClientHandShakeStep3 : public HSStep {
 public:
  using HSStep::HSStep;
  int32_t beforeSend() override;
};

// Message4 under the password; keeps the session key.
class ClientHandShakeStep4 : public HSStep {
 public:
  using HSStep::HSStep;
  int32_t beforeReceive() override;
  int32_t afterReceive() override;
};

// Message5: the vault's challenge back under the session key.
class ClientHandShakeStep5 : public HSStep {
 public:
  using HSStep::HSStep;
  int32_t beforeSend() override;
};

// Message6: checks the echo of the client's challenge; keeps the vault's
// encryption choice.
class ClientHandShakeStep6 : public HSStep {
 public:
  using HSStep::HSStep;
  int32_t beforeReceive() override;
  int32_t afterReceive() override;
};
