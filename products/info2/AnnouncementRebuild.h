// The daily rebuild of a market announcement index ("shmsg1.idx",
// "szmsg1.idx"): only today's announcements (Type 3) stay, their texts are
// copied, in arrival order, into fresh per-stock text files, and text files
// whose announcements are all old disappear.
//
// Crash safety: the old index is first saved as a journal (index name +
// "tmp"), each text file T is moved aside to T + "tmp" (T'), the new texts are
// appended to T, the new index replaces the old one atomically, and only then
// the T' files and the journal go. A rebuild that finds its journal from an
// interrupted run either finishes the cleanup (the index was already
// replaced) or starts over from the journal and the T' files, so no
// announcement of the day is lost and no index points at missing text. An
// entry whose moved-aside text cannot be read is left out of the new index.
//
// Thread safety: plain function; only the Info2 worker calls it.
#ifndef PRODUCTS_INFO2_ANNOUNCEMENTREBUILD_H
#define PRODUCTS_INFO2_ANNOUNCEMENTREBUILD_H

#include <cstdint>
#include <string>

// dir ends with '/'. Nothing happens when dir + indexName does not exist.
// Returns the number of entries kept, or -1 when the index was left as it was.
int RebuildAnnouncementIndex(const std::string& dir, const std::string& indexName,
                             uint32_t today);

#endif  // PRODUCTS_INFO2_ANNOUNCEMENTREBUILD_H
