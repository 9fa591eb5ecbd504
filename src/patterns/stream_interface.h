#pragma once
// Byte stream interfaces. None declares a virtual destructor: streams are
// destroyed through their concrete type. Streams are not synchronised.

#include <cstdint>
#include <string>

namespace patterns {

enum class SeekOrigin : std::int32_t { Begin = 0, End = 1, Current = 2 };

class InStreamInterface {
 public:
  // Bytes placed in the buffer; 0 at the end of the data.
  virtual std::uint64_t Read(void* buffer, std::uint64_t count) = 0;
  // What the bytes are read from (a file's path) for messages about them;
  // empty when the stream has no such name.
  virtual std::string SourceName() const { return std::string(); }

 protected:
  ~InStreamInterface() = default;
};

class OutStreamInterface {
 public:
  // Every failure is thrown.
  virtual void Write(const void* data, std::uint64_t count) = 0;

 protected:
  ~OutStreamInterface() = default;
};

class SeekableStreamInterface {
 public:
  virtual std::uint64_t GetSize() = 0;
  virtual std::uint64_t GetPosition() = 0;
  virtual void Seek(std::int64_t offset, SeekOrigin origin) = 0;

 protected:
  ~SeekableStreamInterface() = default;
};

class RandomAccessStreamInterface : public InStreamInterface,
                                    public OutStreamInterface,
                                    public SeekableStreamInterface {
 public:
  virtual void SetSize(std::uint64_t size) = 0;

 protected:
  ~RandomAccessStreamInterface() = default;
};

class BufferedOutStreamInterface {
 public:
  virtual void Flush() = 0;

 protected:
  ~BufferedOutStreamInterface() = default;
};

}  // namespace patterns
