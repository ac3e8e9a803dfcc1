// The output stream through which core operations print records and
// listings. By default it writes to standard output; the Tcl command layer
// installs a buffer that forwards each line to a script procedure.
#pragma once

#include <ostream>
#include <streambuf>

namespace cinelle {

std::ostream& messageStream();
// Installs the buffer behind messageStream() (nullptr restores stdout).
void setMessageBuffer(std::streambuf* buffer);

}  // namespace cinelle
