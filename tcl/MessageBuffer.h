// The stream buffer behind messageStream() while a command of a session
// runs (each session owns one, see MessageRoute): it collects printed text
// and evaluates "PREFIX<text>}" in the session's interpreter for every
// line, so that a script procedure receives the core's printed output line
// by line.
#pragma once

#include <tcl.h>

#include <array>
#include <streambuf>
#include <string>

namespace cinelle::tcl {

class MessageBuffer : public std::streambuf {
 public:
  static constexpr int kSize = 1024;
  static constexpr const char* kDefaultPrefix = "puts {";

  // prefix: start of the receiving command, up to its opening brace; null
  // selects "puts {".
  MessageBuffer(Tcl_Interp* interp, const char* prefix);
  ~MessageBuffer() override;
  MessageBuffer(const MessageBuffer&) = delete;
  MessageBuffer& operator=(const MessageBuffer&) = delete;

  // Characters held back until a newline or a full buffer.
  int pending() const { return count_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  void put(char c);
  void send();

  Tcl_Interp* interp_;
  std::string prefix_;
  std::array<char, kSize> line_{};
  int count_ = 0;
};

}  // namespace cinelle::tcl
