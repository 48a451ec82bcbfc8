// The ".rid" delete lists of the Info1 and Info4 products: a 16-byte header
// whose 16-bit field at offset 10 counts the records, then 256-byte records in
// the index entry layout, SerialId at offset 216. This program only removes
// records: the last record with a given serial goes; when none is left the
// file goes. A rewrite replaces the file whole (temporary file and rename),
// so a crash never leaves half a list. Only the records the file really holds
// are read, whatever its header claims.
//
// Thread safety: plain functions; one caller per file at a time.
#ifndef PRODUCTS_INFO1_RIDLIST_H
#define PRODUCTS_INFO1_RIDLIST_H

#include <cstdint>
#include <string>

class CProductBase;

enum class ERidResult {
  kRemoved,      // the list was rewritten without the record
  kFileDeleted,  // the record was the last one: the file is gone
  kNotFound,     // no record with that serial: the file is unchanged
  kOpenFailed,   // the file is missing or cannot be opened read-write
  kWriteFailed,  // the rewrite or the removal failed: the file is unchanged
};

// Removes the last record of path whose SerialId equals serial. *openResult
// receives the result of opening the file (1 when it opened).
ERidResult RemoveRidRecord(const std::string& path, int64_t serial, int* openResult);

// RemoveRidRecord with the product's error log: an open failure is logged
// as "DoDeleteFile, mFile(%s) Open error(%d)! " with code -701, a failed
// rewrite as "DoDeleteFile, mFile(%s) Write error(%d)! " with code -702.
// Returns 0 or the code logged.
int DeleteRidRecord(CProductBase& product, const std::string& path, int64_t serial);

#endif  // PRODUCTS_INFO1_RIDLIST_H
