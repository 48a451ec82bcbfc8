// dvfeedgen: writes the sample feed (records of all 24 products) into a feed
// directory for dvserver, and optionally the terminal files the feed refers
// to into a main directory.
//
//   dvfeedgen --out DIR [--date YYYYMMDD] [--terminal MAINDIR] [--quiet]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "download/FeedDirectory.h"
#include "download/SampleFeed.h"
#include "utilib/MFile.h"

namespace {

// The exit code 2 for bad arguments stays apart from 1, which main returns when a file cannot be
// written.
int Usage() {
  fprintf(stderr,
          "usage: dvfeedgen --out DIR [--date YYYYMMDD] [--terminal MAINDIR] [--quiet]\n"
          "  --out DIR          feed directory to write (P<n>/<serial>.dat)\n"
          "  --date YYYYMMDD    date of every item (default: today)\n"
          "  --terminal MAINDIR also write the terminal files the feed refers to\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, terminal;
  int ymd = TodayYmd();
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that needs a value but comes last matches no branch and ends in the usage text.
    const bool hasValue = i + 1 < argc;
    if (a == "--out" && hasValue) {
      out = argv[++i];
    } else if (a == "--terminal" && hasValue) {
      terminal = argv[++i];
    } else if (a == "--date" && hasValue) {
      ymd = atoi(argv[++i]);
      // atoi turns text without a leading number into 0, which this range refuses as well.
      if (ymd < 19000101 || ymd > 99991231) return Usage();
    } else if (a == "--quiet") {
      quiet = true;
    } else {
      return Usage();
    }
  }
  if (out.empty()) return Usage();

  // The same ymd goes into the feed and into the terminal files below, so the two agree on the
  // date.
  const TFeed feed = BuildSampleFeed(ymd);
  std::string error;
  if (WriteFeedDirectory(out, feed, &error) != 0) {
    fprintf(stderr, "dvfeedgen: %s\n", error.c_str());
    return 1;
  }
  if (!terminal.empty()) {
    // The relative names are appended directly, so "main" must become "main/" first.
    if (terminal.back() != '/') terminal += '/';
    for (const auto& [rel, content] : SampleTerminalFiles(ymd)) {
      const std::string path = terminal + rel;
      // Keeps everything up to the last slash: "main/a/b.txt" creates "main/a/" before the file is
      // written.
      CreateDirectories(path.substr(0, path.rfind('/') + 1).c_str());
      if (ReplaceFileContent(path, content.data(), content.size()) != 0) {
        fprintf(stderr, "dvfeedgen: cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  if (!quiet) {
    int items = 0;
    for (int p = 1; p <= kProductCount; ++p) {
      int n = 0;
      // One record can carry several items, so items are counted from each record's content and
      // not from the number of records.
      for (const auto& r : feed.records[p]) n += int(FeedItems(p, r).size());
      items += n;
      printf("P%-2d %d records, %d items\n", p, int(feed.records[p].size()), n);
    }
    printf("sample feed of %d: %d records, %d items for %d products in %s\n", ymd, feed.Total(), items,
           feed.ProductsWithRecords(), out.c_str());
  }
  return 0;
}
