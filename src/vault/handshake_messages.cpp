#include "vault/handshake_messages.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cipher/cipher_settings.h"
#include "vault/encrypted_transport.h"
#include "vault/hs_context.h"
#include "vault/random_generator.h"
#include "vault/ss_session.h"

namespace handshake_messages {

// A frame buffer: it holds key material in clear, so it is wiped on every
// path out.
class FrameBuffer {
 public:
  explicit FrameBuffer(int size) : bytes_(static_cast<size_t>(size)) {}
  ~FrameBuffer() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;
  unsigned char* data() { return bytes_.data(); }
  int size() const { return static_cast<int>(bytes_.size()); }

 private:
  std::vector<unsigned char> bytes_;
};

// The transport a message travels through: the encrypting one keyed with
// the message's key text, or the one it wraps when there is no key text.
NetTransport* transportFor(HSContext* context, const std::string& keyText) {
  auto* client = dynamic_cast<ClientHSContext*>(context);
  if (client == nullptr || client->transport == nullptr) return nullptr;
  if (keyText.empty()) return client->transport->inner();
  client->transport->setKey(keyText);
  return client->transport;
}

// "%04u" of the number, cut to four characters.
std::string fixedText(int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(number));
  return std::string(text, 4);
}

int32_t atoiOf(const std::string& text) {
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

std::string bounded(const char* text, size_t capacity) {
  if (text == nullptr) return std::string();
  return std::string(text, strnlen(text, capacity));
}

void putUInt32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

uint32_t getUInt32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
         static_cast<uint32_t>(at[2]) << 8 | at[3];
}

// A random text of 10..30 bytes, then the number 60000..120000; what was
// reached stays when the random source fails.
void drawChallenge(std::string& challenge, int32_t& randomNumber, std::string* sessionKey) {
  randomNumber = 60000;
  try {
    RandomGenerator generator;
    const int32_t length = scaledDraw(generator.next(), 10, 20);
    std::string drawn(static_cast<size_t>(length), '\0');
    generator.fillBytes(drawn.data(), length);
    challenge.swap(drawn);
    if (sessionKey != nullptr) {
      std::string key(Message4::kSessionKeyCapacity, '\0');
      generator.fillBytes(key.data(), static_cast<int32_t>(key.size()));
      sessionKey->swap(key);
      wipeText(key);
    }
    randomNumber = scaledDraw(generator.next(), 60000, 60000);
  } catch (...) {
  }
}

}  // namespace handshake_messages

void wipeText(std::string& text) {
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// --- DataBlock ----------------------------------------------------------------

DataBlock::~DataBlock() { wipeText(keyText); }

int DataBlock::send() {
  NetTransport* transport = handshake_messages::transportFor(context, keyText);
  if (transport == nullptr) return 2;
  handshake_messages::FrameBuffer buffer(getBufferSize());
  const int total = write(buffer.data());
  if (total < 0) return 2;
  return transport->tcpSend(buffer.data(), total) == total ? 0 : 2;
}

int DataBlock::receive() {
  NetTransport* transport = handshake_messages::transportFor(context, keyText);
  if (transport == nullptr) return 2;
  handshake_messages::FrameBuffer buffer(getBufferSize());
  // A session's timings may shorten the wait (tests do).
  int64_t waitMs = getTimeout();
  const auto* client = dynamic_cast<ClientHSContext*>(context);
  if (client != nullptr && client->session != nullptr)
    waitMs = std::min<int64_t>(waitMs, client->session->mgr.timings.handshakeMessageWait.count());
  const int received = transport->tcpRecv(buffer.data(), buffer.size(),
                                          static_cast<int>(std::max<int64_t>(waitMs / 1000, 1)));
  if (received <= 0) return 2;
  return read(buffer.data(), received) ? 0 : 3;
}

// --- Message1 -----------------------------------------------------------------

Message1::~Message1() { wipeText(greeting); }

void Message1::generate(const char* versionText) {
  if (versionText == nullptr || *versionText == '\0') return;
  version = handshake_messages::bounded(versionText, kVersionCapacity);
  std::string drawn(kGreetingCapacity, '\0');
  try {
    RandomGenerator generator;
    generator.fillBytes(drawn.data(), static_cast<int32_t>(drawn.size()));
    greeting.swap(drawn);
  } catch (...) {
  }
  wipeText(drawn);
}

int Message1::write(unsigned char* buffer) {
  // "8.60.8791" gives the digits "8608791".
  auto piece = [this](size_t from, size_t count) {
    return from < version.size() ? version.substr(from, count) : std::string();
  };
  std::string digits = (piece(0, 1) + piece(2, 2) + piece(5, 4)).substr(0, 7);
  digits.resize(7, '\0');
  if (greeting.size() < 7) greeting.resize(7, '\0');
  greeting.replace(0, 7, digits);
  MessageSerializer out = MessageSerializer::writer(buffer, static_cast<size_t>(getBufferSize()));
  if (!out.writeBytes(greeting.c_str(), -1)) return -1;
  return static_cast<int>(out.totalLength());
}

bool Message1::read(const unsigned char* buffer, int length) {
  MessageSerializer in = MessageSerializer::reader(buffer, static_cast<size_t>(length));
  if (!in.readBytes(&greeting, -1, kGreetingCapacity)) return false;
  version = greeting.substr(0, 7);
  return true;
}

// --- Message2, Message5 ---------------------------------------------------------

void TextMessage::generate(const char* textValue) {
  if (context == nullptr || textValue == nullptr) return;
  text = handshake_messages::bounded(textValue, capacity_);
}

int TextMessage::write(unsigned char* buffer) {
  MessageSerializer out = MessageSerializer::writer(buffer, static_cast<size_t>(getBufferSize()));
  if (!out.writeBytes(text.c_str(), -1)) return -1;
  return static_cast<int>(out.totalLength());
}

bool TextMessage::read(const unsigned char* buffer, int length) {
  MessageSerializer in = MessageSerializer::reader(buffer, static_cast<size_t>(length));
  return in.readBytes(&text, -1, capacity_);
}

// --- Message3 -------------------------------------------------------------------

Message3::~Message3() { wipeText(challenge); }

void Message3::generate(const char* versionText, const char* addressText, const char* accountText,
                        const char* userNameText, const char*, int32_t modeValue) {
  if (context == nullptr) return;
  using handshake_messages::bounded;
  version = bounded(versionText, kTextCapacity);
  address = bounded(addressText, kTextCapacity);
  account = bounded(accountText, kTextCapacity);
  userName = bounded(userNameText, kTextCapacity);
  passwordMask = "********";
  mode = modeValue;
  handshake_messages::drawChallenge(challenge, randomNumber, nullptr);
}

int Message3::write(unsigned char* buffer) {
  MessageSerializer out = MessageSerializer::writer(buffer, static_cast<size_t>(getBufferSize()));
  for (const std::string* field :
       {&version, &address, &account, &userName, &passwordMask, &challenge}) {
    if (!out.writeBytes(field->c_str(), -1)) return -1;
  }
  if (!out.writeBytes(handshake_messages::fixedText(randomNumber).c_str(), 4)) return -1;
  char modeText[16];
  std::snprintf(modeText, sizeof modeText, "%04u", static_cast<unsigned>(mode));
  if (!out.writeBytes(modeText, -1)) return -1;
  return static_cast<int>(out.totalLength());
}

bool Message3::read(const unsigned char* buffer, int length) {
  MessageSerializer in = MessageSerializer::reader(buffer, static_cast<size_t>(length));
  const size_t capacities[] = {kTextCapacity, kTextCapacity, kTextCapacity,
                               kTextCapacity, kTextCapacity, kChallengeCapacity};
  std::string* fields[] = {&version, &address, &account, &userName, &passwordMask, &challenge};
  for (int i = 0; i < 6; ++i) (void)in.readBytes(fields[i], -1, capacities[i]);
  if (!in.readFixedNumber(&randomNumber)) randomNumber = 120000;
  mode = 1;
  if (Version(version).compare(Version("4.5")) > 0) {
    std::string modeText;
    if (in.readBytes(&modeText, -1, kTextCapacity)) mode = handshake_messages::atoiOf(modeText);
  }
  return true;
}

// --- Message4 -------------------------------------------------------------------

Message4::~Message4() {
  wipeText(challenge);
  wipeText(sessionKey);
}

void Message4::generate() {
  if (context == nullptr) return;
  handshake_messages::drawChallenge(challenge, randomNumber, &sessionKey);
}

int Message4::write(unsigned char* buffer) {
  MessageSerializer out = MessageSerializer::writer(buffer, static_cast<size_t>(getBufferSize()));
  if (!out.writeBytes(challenge.c_str(), -1) || !out.writeBytes(sessionKey.c_str(), -1) ||
      !out.writeBytes(handshake_messages::fixedText(randomNumber).c_str(), 4)) {
    return -1;
  }
  return static_cast<int>(out.totalLength());
}

bool Message4::read(const unsigned char* buffer, int length) {
  MessageSerializer in = MessageSerializer::reader(buffer, static_cast<size_t>(length));
  if (!in.readBytes(&challenge, -1, kChallengeCapacity)) return false;
  if (!in.readBytes(&sessionKey, -1, kSessionKeyCapacity)) return false;
  if (!in.readFixedNumber(&randomNumber)) {
    randomNumber = 120000;
    return false;
  }
  return true;
}

// --- Message6 -------------------------------------------------------------------

Message6::~Message6() { wipeText(text); }

void Message6::generate(int32_t number, const char* textValue) {
  if (context == nullptr) return;
  encryptionChoice = number;
  if (textValue != nullptr) text = handshake_messages::bounded(textValue, kTextCapacity);
}

int Message6::write(unsigned char* buffer) {
  MessageSerializer out = MessageSerializer::writer(buffer, static_cast<size_t>(getBufferSize()));
  if (!out.writeBytes(text.c_str(), -1) ||
      !out.writeBytes(handshake_messages::fixedText(encryptionChoice).c_str(), 4)) {
    return -1;
  }
  return static_cast<int>(out.totalLength());
}

bool Message6::read(const unsigned char* buffer, int length) {
  MessageSerializer in = MessageSerializer::reader(buffer, static_cast<size_t>(length));
  (void)in.readBytes(&text, -1, kTextCapacity);
  if (!in.readFixedNumber(&encryptionChoice)) {
    encryptionChoice = 0;
    return false;
  }
  return true;
}

// --- MessageSerializer --------------------------------------------------------------

MessageSerializer MessageSerializer::writer(unsigned char* buffer, size_t capacity) {
  MessageSerializer out;
  if (buffer == nullptr || capacity < 4) return out;
  out.base_ = buffer;
  out.limit_ = capacity;
  out.cursor_ = 4;
  out.writing_ = true;
  handshake_messages::putUInt32(buffer, 4);
  return out;
}

MessageSerializer MessageSerializer::reader(const unsigned char* buffer, size_t length) {
  MessageSerializer in;
  if (buffer == nullptr || length < 4) return in;
  in.readBase_ = buffer;
  in.limit_ = std::min<size_t>(length, handshake_messages::getUInt32(buffer));
  in.cursor_ = 4;
  return in;
}

uint32_t MessageSerializer::totalLength() const {
  if (base_ != nullptr) return handshake_messages::getUInt32(base_);
  if (readBase_ != nullptr) return handshake_messages::getUInt32(readBase_);
  return 0;
}

bool MessageSerializer::writeUInt32(uint32_t value) {
  if (!writing_ || base_ == nullptr || limit_ - cursor_ < 4) return false;
  handshake_messages::putUInt32(base_ + cursor_, value);
  cursor_ += 4;
  handshake_messages::putUInt32(base_, static_cast<uint32_t>(cursor_));
  return true;
}

bool MessageSerializer::writeBytes(const char* source, int width) {
  if (!writing_ || base_ == nullptr) return false;
  const size_t sourceLength = source != nullptr ? std::strlen(source) : 0;
  size_t count = sourceLength;
  if (width < 0) {
    if (limit_ - cursor_ < 4 + sourceLength || !writeUInt32(static_cast<uint32_t>(sourceLength)))
      return false;
  } else {
    count = static_cast<size_t>(width);
    if (limit_ - cursor_ < count) return false;
  }
  const size_t copied = std::min(sourceLength, count);
  if (copied > 0) std::memcpy(base_ + cursor_, source, copied);
  std::memset(base_ + cursor_ + copied, 0, count - copied);
  cursor_ += count;
  handshake_messages::putUInt32(base_, static_cast<uint32_t>(cursor_));
  return true;
}

bool MessageSerializer::readBytes(std::string* destination, int width, size_t capacity) {
  if (destination == nullptr || writing_ || readBase_ == nullptr) return false;
  wipeText(*destination);
  size_t at = cursor_;
  size_t count = 0;
  if (at > limit_) return false;  // a frame whose total length is below its own length word
  if (width < 0) {
    if (limit_ < at + 4) return false;
    count = handshake_messages::getUInt32(readBase_ + at);
    at += 4;
  } else {
    count = static_cast<size_t>(width);
  }
  if (count > limit_ - at || count > capacity) return false;
  const unsigned char* field = readBase_ + at;
  const void* zero = std::memchr(field, 0, count);
  const size_t kept = zero != nullptr
                          ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - field)
                          : count;
  destination->assign(reinterpret_cast<const char*>(field), kept);
  cursor_ = at + count;
  return true;
}

bool MessageSerializer::readFixedNumber(int32_t* value) {
  std::string text;
  if (!readBytes(&text, 4, 4)) return false;
  *value = handshake_messages::atoiOf(text);
  return true;
}

// --- Version, SecretKey -----------------------------------------------------------

Version::Version(const std::string& text) {
  char restText[12] = {};
  (void)std::sscanf(text.c_str(), "%d.%d.%11s", &major, &minor, restText);
  rest = restText;
  if (minor > 9) {
    sub = minor % 10;
    minor /= 10;
  }
}

int Version::compare(const Version& other) const {
  if (major != other.major) return major < other.major ? -1 : 1;
  if (minor != other.minor) return minor < other.minor ? -1 : 1;
  const int byRest = rest.compare(other.rest);
  return byRest < 0 ? -1 : (byRest > 0 ? 1 : 0);
}

SecretKey::SecretKey(const char* sourceText) {
  source = handshake_messages::bounded(sourceText, 30);
  const std::shared_ptr<const Encryption::CipherSettings> settings = Encryption::cipherSettings();
  keyText = settings->sessionKeySecret;
  if (source.size() > 8) keyText += source.substr(8, 12);
}

SecretKey::~SecretKey() {
  wipeText(source);
  wipeText(keyText);
}
