// The error number of a failed system call on a channel; kEndingSignal for
// one given up for a pending signal (EINTR).
#pragma once

#include <string>

#include "base/errors.h"

namespace kaldo {

// An open for reading or for writing (which creates) of the path.
ErrorNumber OpenError(int error, bool writing, const std::string& path);

// A read, write, cut or close; on a character device every failure is 57.
// A descriptor that is not open (EBADF) is 52, as a channel that is not open.
ErrorNumber TransferError(bool characterDevice, int error);

}  // namespace kaldo
