// Bit-level readers and writers over files. Bits are taken and written most
// significant first; multi-byte numbers are big-endian, assembled from bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "OutputFile.h"

namespace cinelle {

// A position as (base, offset); base + offset is the absolute file offset.
// For the demultiplexing reader base is the file offset of the loaded unit.
// Movies may be larger than 2 GiB: base, like every file position, is
// 64-bit; offset counts within one unit.
struct StreamPos {
  int64_t base = 0;
  int32_t offset = -1;
  int64_t sum() const { return base + offset; }
  bool isNone() const { return sum() == -1; }
  bool operator==(const StreamPos&) const = default;
};
inline constexpr StreamPos kNoPos{0, -1};

class BitStream {
 public:
  virtual ~BitStream() = default;
  virtual int64_t tell() = 0;
  // False when the position cannot be reached (the movie's reader,
  // DemuxRdBitStream, pushes the reason).
  virtual bool seek(StreamPos p) = 0;
  virtual void seekTo(int64_t offset) = 0;
  virtual void skip(int n) = 0;
};

class RdBitStream : public BitStream {
 public:
  virtual int getc() = 0;
  virtual int read(uint8_t* buffer, int n);
  virtual bool eof() = 0;
  virtual void ungetc(int byte) = 0;
  // Byte-aligned search for the next start code; returns the byte after the
  // prefix 00 00 01, or -1 at the end of data. Readers with a buffer
  // override it with a faster search that gives the same answers.
  virtual int nextStartCode();

  uint32_t getBits(int n);   // 1 <= n <= 32
  uint32_t peekBits(int n);  // pushes back at most 4 bytes
  void skipBits(int n);
  int getBit();

  int bitIndex() const { return bitIndex_; }
  void setBitIndex(int i) { bitIndex_ = i; }
  int currentByte() const { return currentByte_; }
  void setCurrentByte(int b) { currentByte_ = b; }

 protected:
  int currentByte_ = 0;
  int bitIndex_ = -1;  // next unread bit of currentByte_, -1 when used up
};

class WrBitStream : public BitStream {
 public:
  virtual void putc(int byte) = 0;
  virtual int getc() = 0;
  virtual int write(const uint8_t* buffer, int n);
  virtual void flush() = 0;

  void putBits(int n, uint32_t value);  // low n bits, 1 <= n <= 32
  void putBit(int b);
  void putStartCode(int code);

  int bitIndex() const { return bitIndex_; }

 protected:
  // Emits a pending partial byte (free low bits zero) and restarts empty.
  void emitPartial();
  int currentByte_ = 0;
  int bitIndex_ = 7;  // next free bit; 7 means the current byte is empty
};

// Holder of an open stdio stream and its name. A file that cannot be opened
// leaves the handle null and pushes an error record; so does a name given
// for reading that is not a regular file (a folder, a device, a FIFO), which
// could block or never end.
class FileBitStream {
 public:
  FileBitStream(const std::string& name, const char* mode);
  // Works on a stream that someone else opened and closes.
  explicit FileBitStream(FILE* borrowed) : file_(borrowed), owned_(false) {}
  virtual ~FileBitStream();
  FileBitStream(const FileBitStream&) = delete;
  FileBitStream& operator=(const FileBitStream&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  const std::string& fileName() const { return name_; }
  FILE* handle() { return file_; }

 protected:
  void close();
  FILE* file_ = nullptr;
  bool owned_ = true;
  std::string name_;
};

class FileRdBitStream : public FileBitStream, public RdBitStream {
 public:
  explicit FileRdBitStream(const std::string& name);
  int64_t tell() override;
  bool seek(StreamPos p) override;
  void seekTo(int64_t offset) override;
  void skip(int n) override;
  int getc() override;
  int read(uint8_t* buffer, int n) override;
  bool eof() override;
  void ungetc(int byte) override;
};

// A writer of a named file writes it whole or not at all (OutputFile): the
// file appears under its name at commit(), or at destruction, when every
// write succeeded; a failure pushes "Cannot write `NAME'." and leaves no
// partial file.
class FileWrBitStream : public FileBitStream, public WrBitStream {
 public:
  explicit FileWrBitStream(const std::string& name, const char* mode = "wb+");
  explicit FileWrBitStream(FILE* borrowed) : FileBitStream(borrowed) {}
  ~FileWrBitStream() override;
  // Completes the named file; false after pushing the error. Nothing can be
  // written afterwards.
  bool commit();
  // Drops what was written: an existing file of the name keeps its bytes.
  // Nothing can be written afterwards.
  virtual void discard();
  int64_t tell() override;
  bool seek(StreamPos p) override;
  void seekTo(int64_t offset) override;
  void skip(int n) override;
  void putc(int byte) override;
  int getc() override;
  int write(const uint8_t* buffer, int n) override;
  void flush() override;

 private:
  OutputFile output_;
};

}  // namespace cinelle
