/*
 * Keeps one shared output stream whose buffer starts as standard output's and can be swapped.
 */
#include "MessageStream.h"

#include <iostream>

namespace cinelle {

std::ostream& messageStream() {
  static std::ostream stream(std::cout.rdbuf());
  return stream;
}

void setMessageBuffer(std::streambuf* buffer) {
  messageStream().rdbuf(buffer ? buffer : std::cout.rdbuf());
}

}  // namespace cinelle
