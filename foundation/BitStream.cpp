/*
 * Implements the bit-level readers and writers. RdBitStream holds a partly used byte in
 * currentByte_, and bitIndex_ names its next unread bit; whole bytes come through the virtual
 * getc. WrBitStream gathers bits in currentByte_ and hands each finished byte to putc. The file
 * subclasses map these calls onto stdio. Writer seeks, skips and flushes first emit the pending
 * partial byte, and reader repositioning drops it by setting bitIndex_ to -1. FileWrBitStream
 * routes a named file through OutputFile, so the file appears only on commit.
 */
#include "BitStream.h"

#include <sys/stat.h>

#include "ErrorList.h"
#include "FileInfo.h"

namespace cinelle {
namespace {
// For n of 64 or more, all ones is returned, because shifting a 64-bit value by 64 is undefined.
constexpr uint64_t mask(int n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// Takes n bits from r as getBits does; records the bytes fetched so that a
// peek can push them back.
template <class Reader>
uint32_t takeBits(Reader& r, int n, int& current, int& bitIndex, int* fetched, int& nFetched) {
  // Worked case: with bitIndex 2 (3 bits left) and n = 12, the low 3 bits of current go into acc
  // and need becomes 9. One whole byte is then appended, leaving need at 1. A further byte gives
  // its top bit, becomes current, and leaves bitIndex at 6.
  uint64_t acc = 0;
  int need = n;
  const int avail = bitIndex + 1;
  if (avail > 0) {
    if (need <= avail) {
      bitIndex -= need;
      // With current 0b10110110, bitIndex 5 and n 3, avail is 6, so the shift is 3 and the mask 7,
      // which yields bits 5..3 = 0b110.
      return static_cast<uint32_t>((current >> (avail - need)) & mask(need));
    }
    acc = static_cast<uint64_t>(current) & mask(avail);
    need -= avail;
  }
  while (need >= 8) {
    const int b = r.getc();
    if (fetched) fetched[nFetched++] = b;
    // getc's -1 is sign-extended, so a byte past the end contributes all one bits.
    acc = (acc << 8) | static_cast<uint64_t>(static_cast<int64_t>(b));
    need -= 8;
  }
  // When need ends on a byte boundary, no partial byte is kept, and the next call fetches a fresh
  // one.
  bitIndex = -1;
  if (need > 0) {
    const int b = r.getc();
    if (fetched) fetched[nFetched++] = b;
    current = b;
    acc = (acc << need) | ((static_cast<uint64_t>(static_cast<int64_t>(b)) >> (8 - need)) & mask(need));
    bitIndex = 7 - need;
  }
  // acc can hold more than n bits (the bits above come from current), so it is trimmed to the
  // requested width.
  return static_cast<uint32_t>(acc & mask(n));
}
}  // namespace

int RdBitStream::read(uint8_t* buffer, int n) {
  int i = 0;
  for (; i < n; ++i) {
    const int c = getc();
    if (c < 0) break;
    buffer[i] = static_cast<uint8_t>(c);
  }
  return i;
}

uint32_t RdBitStream::getBits(int n) {
  int unused = 0;
  return takeBits(*this, n, currentByte_, bitIndex_, nullptr, unused);
}

uint32_t RdBitStream::peekBits(int n) {
  // The peek works on copies of the bit position, so the stream's own currentByte_ and bitIndex_
  // are untouched. The bytes it fetched are pushed back last-first, so they are read again in
  // their original order.
  int current = currentByte_, index = bitIndex_;
  int fetched[5];
  int nFetched = 0;
  const uint32_t v = takeBits(*this, n, current, index, fetched, nFetched);
  for (int i = nFetched - 1; i >= 0; --i)
    if (fetched[i] >= 0) ungetc(fetched[i]);
  return v;
}

void RdBitStream::skipBits(int n) {
  // getBits takes at most 32 bits, so longer skips go in 32-bit pieces.
  while (n > 32) {
    getBits(32);
    n -= 32;
  }
  if (n > 0) getBits(n);
}

int RdBitStream::getBit() {
  if (bitIndex_ < 0) {
    currentByte_ = getc();
    bitIndex_ = 7;
  }
  return (currentByte_ >> bitIndex_--) & 1;
}

// Drops any partial byte, then needs two zero bytes, any number of further zeros and then 0x01.
// For 00 00 00 01 B3 the answer is 0xB3. A non-zero, non-one byte after the zeros restarts the
// search after it.
int RdBitStream::nextStartCode() {
  bitIndex_ = -1;
  for (;;) {
    // At the end of data getc returns -1, which fails the zero tests, so the loop comes back here
    // and ends.
    if (eof()) return -1;
    if (getc() != 0x00) continue;
    if (getc() != 0x00) continue;
    int c;
    while ((c = getc()) == 0x00) {
    }
    if (c != 0x01) continue;
    const int code = getc();
    bitIndex_ = -1;
    return code;
  }
}

// The default write goes byte by byte through putc and always reports all n bytes.
int WrBitStream::write(const uint8_t* buffer, int n) {
  for (int i = 0; i < n; ++i) putc(buffer[i]);
  return n;
}

void WrBitStream::putBits(int n, uint32_t value) {
  // Fills the current byte with as many of the remaining high bits as fit,
  // a byte at a time rather than a bit at a time.
  while (n > 0) {
    // Worked case: with bitIndex 4 (5 bits free) and n = 12, value 0xABC, the top five bits 10101
    // fill bits 4..0 and the byte is emitted. The remaining 7 bits then go into bits 7..1 of a
    // fresh byte, leaving bitIndex at 0.
    const int room = bitIndex_ + 1;
    const int take = n < room ? n : room;
    const uint32_t bits = (value >> (n - take)) & ((1u << take) - 1);
    currentByte_ |= static_cast<int>(bits << (room - take));
    n -= take;
    bitIndex_ -= take;
    if (bitIndex_ < 0) {
      putc(currentByte_);
      currentByte_ = 0;
      bitIndex_ = 7;
    }
  }
}

void WrBitStream::putBit(int b) {
  if (b) currentByte_ |= 1 << bitIndex_;
  if (--bitIndex_ < 0) {
    putc(currentByte_);
    currentByte_ = 0;
    bitIndex_ = 7;
  }
}

// bitIndex 7 means nothing is pending, so an empty byte is never written.
void WrBitStream::emitPartial() {
  if (bitIndex_ != 7) {
    putc(currentByte_);
    currentByte_ = 0;
    bitIndex_ = 7;
  }
}

void WrBitStream::putStartCode(int code) {
  emitPartial();
  putc(0x00);
  putc(0x00);
  putc(0x01);
  putc(code);
}

FileBitStream::FileBitStream(const std::string& name, const char* mode) : name_(name) {
  // For reading, a name that is not a regular file is refused before fopen and leaves file_ null.
  if (mode[0] == 'r' && !checkRegularFile(name)) return;
  file_ = std::fopen(name.c_str(), mode);
  if (!file_) pushError("FileBitStream::FileBitStream(" + name + ") -- cannot open file.");
}

FileBitStream::~FileBitStream() { close(); }

void FileBitStream::close() {
  // Borrowed streams are only forgotten, never closed.
  if (file_ && owned_) std::fclose(file_);
  file_ = nullptr;
}

FileRdBitStream::FileRdBitStream(const std::string& name) : FileBitStream(name, "rb") {}

int64_t FileRdBitStream::tell() { return file_ ? ::ftello(file_) : -1; }
bool FileRdBitStream::seek(StreamPos p) {
  // The partial byte is dropped even when fseeko fails.
  bitIndex_ = -1;
  return file_ && ::fseeko(file_, p.sum(), SEEK_SET) == 0;
}
void FileRdBitStream::seekTo(int64_t offset) {
  if (file_) ::fseeko(file_, offset, SEEK_SET);
  bitIndex_ = -1;
}
void FileRdBitStream::skip(int n) {
  if (file_) std::fseek(file_, n, SEEK_CUR);
  bitIndex_ = -1;
}
int FileRdBitStream::getc() { return file_ ? getc_unlocked(file_) : -1; }
int FileRdBitStream::read(uint8_t* buffer, int n) {
  return file_ && n > 0 ? static_cast<int>(std::fread(buffer, 1, n, file_)) : 0;
}
bool FileRdBitStream::eof() { return !file_ || std::feof(file_); }
void FileRdBitStream::ungetc(int byte) {
  if (file_) std::ungetc(byte, file_);
}

FileWrBitStream::FileWrBitStream(const std::string& name, const char* mode)
    : FileBitStream(nullptr) {
  name_ = name;
  if (output_.open(name, mode))
    file_ = output_.handle();
  else
    pushError("FileBitStream::FileBitStream(" + name + ") -- cannot open file.");
}

// A named file is completed by commit; a borrowed stream gets its partial byte and is then
// released without being closed.
FileWrBitStream::~FileWrBitStream() {
  if (output_.isOpen()) {
    commit();
    return;
  }
  if (file_) emitPartial();
  close();
}

bool FileWrBitStream::commit() {
  if (!output_.isOpen()) return false;
  emitPartial();
  // file_ is cleared before committing, so later calls hit the null checks and write nothing.
  file_ = nullptr;
  if (output_.commit()) return true;
  pushError("Cannot write `" + name_ + "'.");
  return false;
}

int64_t FileWrBitStream::tell() { return file_ ? ::ftello(file_) : -1; }
bool FileWrBitStream::seek(StreamPos p) {
  if (!file_) return false;
  emitPartial();
  return ::fseeko(file_, p.sum(), SEEK_SET) == 0;
}
void FileWrBitStream::seekTo(int64_t offset) {
  if (!file_) return;
  emitPartial();
  ::fseeko(file_, offset, SEEK_SET);
}
void FileWrBitStream::skip(int n) {
  if (!file_) return;
  emitPartial();
  std::fseek(file_, n, SEEK_CUR);
}
void FileWrBitStream::putc(int byte) {
  if (file_) putc_unlocked(byte, file_);
}
int FileWrBitStream::getc() {
  if (!file_) return -1;
  // On an update stream, C requires a flush between writing and reading.
  std::fflush(file_);
  return std::fgetc(file_);
}
int FileWrBitStream::write(const uint8_t* buffer, int n) {
  return file_ && n > 0 ? static_cast<int>(std::fwrite(buffer, 1, n, file_)) : 0;
}
void FileWrBitStream::flush() {
  if (!file_) return;
  emitPartial();
  std::fflush(file_);
}

}  // namespace cinelle
