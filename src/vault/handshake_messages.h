#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The six messages of the vault handshake. Every message is one frame:
//
//   total length   4   big-endian, the whole frame including these bytes
//   fields             in the order of the message
//
// A text field is a 4-byte big-endian length n and n bytes without a
// terminator; a fixed field is exactly 4 bytes ("%04u" of a number, cut to
// four characters). With a key text every byte after the first four is
// enciphered under it by the encrypting transport. A frame never exceeds
// 500 bytes.
//
//   Message1  client  greeting (30: version digits and random bytes)
//   Message2  vault   text (50: the vault's version)
//   Message3  client  version, address, account, userName, passwordMask,
//                     challenge (10..30 random bytes), fixed randomNumber,
//                     text mode
//   Message4  vault   challenge (30), sessionKey (50), fixed randomNumber
//   Message5  client  text (30: Message4's challenge)
//   Message6  vault   text (30: Message3's challenge), fixed
//                     encryptionChoice
//
// Texts are held in std::string with the capacities above; a received text
// longer than its field, or a field beyond the end of the frame, fails the
// read. The messages of one connection are used by its one thread.

class HSContext;

class ContextContainer {
 public:
  explicit ContextContainer(HSContext* context) : context(context) {}
  virtual ~ContextContainer() = default;

  HSContext* context;  // not owned
};

class DataBlock : public ContextContainer {
 public:
  using ContextContainer::ContextContainer;
  ~DataBlock() override;

  virtual int getBufferSize() const { return 500; }
  virtual int getTimeout() const { return 120000; }  // milliseconds
  // Serialises the fields into `buffer` (getBufferSize bytes): the total
  // length, or -1 when a field does not fit.
  virtual int write(unsigned char* buffer) = 0;
  // Parses a received frame of `length` bytes; true when it was read.
  virtual bool read(const unsigned char* buffer, int length) = 0;

  // Through the context's encrypting transport under keyText, or through
  // its inner transport in clear when keyText is empty. 0 sent; 2 not
  // written or not wholly sent, or no context or transport. Transport
  // errors pass through.
  int send();
  // 0 received and read; 2 nothing received, or no context or transport;
  // 3 received but unreadable. Transport errors pass through.
  int receive();

  std::string keyText;  // wiped with the message
};

class Message1 : public DataBlock {
 public:
  static constexpr size_t kGreetingCapacity = 30;
  static constexpr size_t kVersionCapacity = 50;
  using DataBlock::DataBlock;
  ~Message1() override;

  // Nothing for a null or empty text; else version = the text and greeting
  // = 30 random bytes.
  void generate(const char* versionText);
  // Puts the version's digits over the greeting's first 7 bytes first.
  int write(unsigned char* buffer) override;
  bool read(const unsigned char* buffer, int length) override;

  std::string greeting;
  std::string version;
};

// Message2 and Message5: one text.
class TextMessage : public DataBlock {
 public:
  TextMessage(HSContext* context, size_t capacity) : DataBlock(context), capacity_(capacity) {}

  void generate(const char* textValue);
  int write(unsigned char* buffer) override;
  bool read(const unsigned char* buffer, int length) override;

  std::string text;

 private:
  size_t capacity_;
};

class Message2 : public TextMessage {
 public:
  explicit Message2(HSContext* context) : TextMessage(context, 50) {}
};

class Message5 : public TextMessage {
 public:
  explicit Message5(HSContext* context) : TextMessage(context, 30) {}
};

class Message3 : public DataBlock {
 public:
  static constexpr size_t kTextCapacity = 50;
  static constexpr size_t kChallengeCapacity = 30;
  using DataBlock::DataBlock;
  ~Message3() override;

  // The password is not used: only "********" travels.
  void generate(const char* versionText, const char* addressText, const char* accountText,
                const char* userNameText, const char* password, int32_t modeValue);
  int write(unsigned char* buffer) override;
  // The vault's side; always true (unreadable fields stay empty). The mode
  // text is read only from senders above version 4.5 (else mode is 1).
  bool read(const unsigned char* buffer, int length) override;

  std::string version;
  std::string address;
  std::string account;
  std::string userName;
  std::string passwordMask;
  std::string challenge;
  int32_t mode = 0;
  int32_t randomNumber = 0;
};

class Message4 : public DataBlock {
 public:
  static constexpr size_t kChallengeCapacity = 30;
  static constexpr size_t kSessionKeyCapacity = 50;
  using DataBlock::DataBlock;
  ~Message4() override;

  void generate();
  int write(unsigned char* buffer) override;
  // A missing fixed field gives randomNumber 120000 and false.
  bool read(const unsigned char* buffer, int length) override;

  std::string challenge;
  std::string sessionKey;
  int32_t randomNumber = 0;
};

class Message6 : public DataBlock {
 public:
  static constexpr size_t kTextCapacity = 30;
  using DataBlock::DataBlock;
  ~Message6() override;

  void generate(int32_t number, const char* textValue);
  int write(unsigned char* buffer) override;
  // A missing fixed field gives encryptionChoice 0 and false.
  bool read(const unsigned char* buffer, int length) override;

  std::string text;
  int32_t encryptionChoice = 0;
};

// Writes or reads the fields of one frame, bounded by its buffer. A writer
// keeps the total length in the frame's first four bytes up to date.
class MessageSerializer {
 public:
  static MessageSerializer writer(unsigned char* buffer, size_t capacity);
  // `length`: the bytes received; the frame's own total length bounds the
  // fields when it is smaller.
  static MessageSerializer reader(const unsigned char* buffer, size_t length);
  virtual ~MessageSerializer() = default;

  bool writeUInt32(uint32_t value);
  // width -1: a text field of the source up to its terminator (null: an
  // empty text); width >= 0: exactly width bytes, zero-filled.
  bool writeBytes(const char* source, int width);
  // width -1: a text field; width >= 0: exactly width bytes. The copy
  // stops at a zero byte; the cursor passes the whole field. Fails when the
  // field lies beyond the frame or holds more than `capacity` bytes.
  bool readBytes(std::string* destination, int width, size_t capacity);
  // The fixed field's decimal value (atoi); false when it cannot be read.
  bool readFixedNumber(int32_t* value);

  uint32_t totalLength() const;

 private:
  MessageSerializer() = default;

  unsigned char* base_ = nullptr;
  const unsigned char* readBase_ = nullptr;
  size_t cursor_ = 0;
  size_t limit_ = 0;
  bool writing_ = false;
};

// A version text read "%d.%d.%s" (the rest at most 11 characters); a minor
// above 9 is split into minor and sub. Compared by major, minor, then the
// rest byte by byte; sub takes no part.
class Version {
 public:
  explicit Version(const std::string& text);
  virtual ~Version() = default;
  int compare(const Version& other) const;

  int32_t major = 0;
  int32_t minor = 0;
  int32_t sub = 0;
  std::string rest;
};

// The key text of the first enciphered messages: the fixed session-key
// secret (agent setting "VaultSessionKeySecret") followed by up to 12
// characters of the source from its ninth. Wiped with the object.
class SecretKey {
 public:
  explicit SecretKey(const char* sourceText);
  virtual ~SecretKey();
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;

  std::string source;
  std::string keyText;
};

// Overwrites a text's bytes (key material) before it is dropped.
void wipeText(std::string& text);
