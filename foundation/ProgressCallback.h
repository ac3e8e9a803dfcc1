// Progress report of long operations (index scans, detector passes).
#pragma once

namespace cinelle {

// Called with the client data and a count; a non-zero result asks the
// operation to stop.
using ProgressCallback = int (*)(void* clientData, int n);

}  // namespace cinelle
