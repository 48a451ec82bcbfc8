// A feed directory: the records an information server hands out, one package
// file per record, laid out as the client's temporary folders are:
// "P<n>/<serial>.dat" for product n (1..24) and serials 1..count. The
// standalone server loads one to serve it, the sample-feed generator writes
// one.
//
// Loading checks the layout: every product's serials must run 1..n without a
// gap (the client asks for serial after serial and would stall at a hole);
// files and folders of any other name are reported too. A product with a
// problem keeps only the records before the first gap.
//
// Thread safety: plain functions on caller-owned data.
#ifndef DOWNLOAD_FEEDDIRECTORY_H
#define DOWNLOAD_FEEDDIRECTORY_H

#include <string>
#include <vector>

#include "transport/Frame.h"

struct TFeed {
  std::vector<std::string> records[kProductCount + 1];  // [product][serial - 1]; [0] unused
  std::vector<std::string> problems;                    // one line per problem found

  int Total() const;
  int ProductsWithRecords() const;
};

// Reads dir ("P1" .. "P24" below it; missing product folders are simply
// empty). False when dir cannot be read or a problem was found; feed holds
// what could be used either way.
bool LoadFeedDirectory(const std::string& dir, TFeed* feed);

// Writes every record as dir/P<n>/<serial>.dat, creating the folders. Old
// package files of a product beyond its new count are removed, so a feed
// written over an older one stays gap-free. 0, or -1 with *error set.
int WriteFeedDirectory(const std::string& dir, const TFeed& feed, std::string* error);

#endif  // DOWNLOAD_FEEDDIRECTORY_H
