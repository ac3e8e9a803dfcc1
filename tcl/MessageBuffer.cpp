#include "MessageBuffer.h"

namespace cinelle::tcl {

MessageBuffer::MessageBuffer(Tcl_Interp* interp, const char* prefix)
    : interp_(interp), prefix_(prefix ? prefix : kDefaultPrefix) {}

MessageBuffer::~MessageBuffer() = default;

MessageBuffer::int_type MessageBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  put(traits_type::to_char_type(c));
  return c;
}

std::streamsize MessageBuffer::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) put(s[i]);
  return n;
}

void MessageBuffer::put(char c) {
  line_[count_++] = c;
  if (c == '\n' || count_ >= kSize - 1) send();
}

void MessageBuffer::send() {
  line_[count_] = '\0';
  count_ = 0;
  // The receiving command's outcome is ignored; the result of the command
  // that is printing is kept as it was.
  Tcl_InterpState saved = Tcl_SaveInterpState(interp_, TCL_OK);
  Tcl_VarEval(interp_, prefix_.c_str(), line_.data(), "}", static_cast<char*>(nullptr));
  Tcl_RestoreInterpState(interp_, saved);
}

}  // namespace cinelle::tcl
