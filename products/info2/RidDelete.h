// Removing one entry, by its SerialId, from a stock's ".rid" news index, as
// the delete records of the Info2 products ask. The text file is left alone;
// an index left without entries is deleted. The shortened index replaces the
// old one atomically, so a crash never leaves half an index.
//
// Thread safety: plain function; callers serialise access to one index.
#ifndef PRODUCTS_INFO2_RIDDELETE_H
#define PRODUCTS_INFO2_RIDDELETE_H

#include <cstdint>
#include <string>

enum ERidDelete {
  kRidDeleted = 0,     // entry removed (or the index file with it)
  kRidNotFound = 1,    // no entry with that key; nothing changed
  kRidOpenFailed = -1, // the index could not be opened (*openResult holds why)
  kRidWriteFailed = -2 // the shortened index could not be written; unchanged
};

ERidDelete DeleteRidEntry(const std::string& indexPath, uint32_t serialId, int* openResult);

#endif  // PRODUCTS_INFO2_RIDDELETE_H
