/*
 * Holds one view of the registered channels, empty until set, for closing and then clean-up.
 */
#include "app/run_channels.h"

#include "base/ending.h"
#include "io/file_channels.h"

namespace kaldo {
namespace {

std::span<FileChannel* const> gAtTheEnd;

}  // namespace

void CloseAtTheEnd(std::span<FileChannel* const> channels) { gAtTheEnd = channels; }

void CloseAll(const Site& site) {
  // The mode test lets a repeated call pass over channels already closed.
  for (FileChannel* open : gAtTheEnd)
    if (open != nullptr && open->mode != kClosed) EndIfFailed(CloseAtEnd(*open, site));
}

void RemoveEmptyNewFiles() {
  // No mode test here: closed channels are visited too.
  for (FileChannel* made : gAtTheEnd)
    if (made != nullptr) RemoveIfEmptyNewFile(*made);
}

}  // namespace kaldo
