// Loading and writing feed directories (see FeedDirectory.h).
#include "download/FeedDirectory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "utilib/MFile.h"

namespace {

// The number a canonical name spells ("P7" with prefix "P", "12.dat" with
// suffix ".dat"): decimal digits without a leading zero; 0 when the name has
// another form.
long CanonicalNumber(const std::string& name, const std::string& prefix, const std::string& suffix) {
  // The name must be longer than prefix and suffix together, so at least one character is left and
  // digits[0] below is valid; ".dat" alone gives 0.
  if (name.size() <= prefix.size() + suffix.size()) return 0;
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return 0;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // Nine digits fit even a 32-bit long, so std::stol cannot overflow. Refusing a leading zero
  // leaves one spelling per number: "02.dat" can never compete with "2.dat", and "0.dat" is
  // refused too.
  if (digits.size() > 9 || digits[0] == '0') return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  return std::stol(digits);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names in dir except "." and ".."; false when it cannot be opened.
bool ListNames(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names->push_back(e->d_name);
  }
  closedir(d);
  // readdir promises no order; sorting makes the order of the reported problems repeatable. It is
  // text order, which puts "10.dat" before "2.dat", so LoadProduct orders by serial itself.
  std::sort(names->begin(), names->end());
  return true;
}

std::string WithSlash(const std::string& dir) {
  return !dir.empty() && dir.back() != '/' ? dir + "/" : dir;
}

void LoadProduct(const std::string& folder, int product, TFeed* feed) {
  const std::string tag = "P" + std::to_string(product);
  std::vector<std::string> names;
  if (!ListNames(folder, &names)) {
    feed->problems.push_back(tag + ": cannot read " + folder + ": " + strerror(errno));
    return;
  }
  // The numeric key puts 10 after 9, which the gap check below depends on.
  std::map<long, std::string> files;  // serial -> path
  for (const auto& name : names) {
    const long serial = CanonicalNumber(name, "", ".dat");
    // A stray entry is reported but does not end the load. A folder named like a package is
    // refused here as well, and its serial then counts as missing if a later one exists.
    if (serial <= 0 || IsDirectory(folder + name)) {
      feed->problems.push_back(tag + ": unexpected entry " + name + " (want <serial>.dat, serials from 1)");
      continue;
    }
    files[serial] = folder + name;
  }
  long expected = 1;
  for (const auto& [serial, path] : files) {
    // The map is ascending, so the first mismatch is the first gap. With files 1, 2, 4 and 5,
    // serial 4 meets expected 3: "3" is missing and 1..2 are kept. With 1 and 5 the text is
    // "2..4".
    if (serial != expected) {
      std::string missing = std::to_string(expected);
      if (serial - 1 > expected) missing += ".." + std::to_string(serial - 1);
      feed->problems.push_back(tag + ": serial " + missing + " missing; serving 1.." +
                               std::to_string(expected - 1) + " only");
      return;
    }
    std::string data;
    if (ReadWholeFile(path, &data) != 0) {
      feed->problems.push_back(tag + ": cannot read " + path + "; serving 1.." +
                               std::to_string(expected - 1) + " only");
      return;
    }
    // One push per step of expected keeps serial s at index s - 1; skipping an unreadable file
    // instead of returning would shift all later records.
    feed->records[product].push_back(std::move(data));
    ++expected;
  }
}

}  // namespace

int TFeed::Total() const {
  int n = 0;
  for (int p = 1; p <= kProductCount; ++p) n += int(records[p].size());
  return n;
}

int TFeed::ProductsWithRecords() const {
  int n = 0;
  for (int p = 1; p <= kProductCount; ++p) n += records[p].empty() ? 0 : 1;
  return n;
}

bool LoadFeedDirectory(const std::string& dir, TFeed* feed) {
  *feed = TFeed();
  const std::string root = WithSlash(dir);
  std::vector<std::string> names;
  if (!ListNames(root, &names)) {
    feed->problems.push_back("cannot read feed directory " + dir + ": " + strerror(errno));
    return false;
  }
  for (const auto& name : names) {
    const long product = CanonicalNumber(name, "P", "");
    // CanonicalNumber gives 0 for names of another form, so the range check rejects those together
    // with numbers such as 25, before the value is used as an index.
    if (product < 1 || product > kProductCount || !IsDirectory(root + name)) {
      feed->problems.push_back("unexpected entry " + name + " (want folders P1..P24)");
      continue;
    }
    LoadProduct(root + name + "/", int(product), feed);
  }
  return feed->problems.empty();
}

int WriteFeedDirectory(const std::string& dir, const TFeed& feed, std::string* error) {
  const std::string root = WithSlash(dir);
  for (int p = 1; p <= kProductCount; ++p) {
    const std::string folder = root + "P" + std::to_string(p) + "/";
    // An empty product normally gets no folder, but one that already exists must still be visited
    // so that its old packages are removed below.
    if (feed.records[p].empty() && !IsDirectory(folder)) continue;
    if (CreateDirectories(folder.c_str()) != 0) {
      if (error) *error = "cannot create " + folder + ": " + strerror(errno);
      return -1;
    }
    for (size_t i = 0; i < feed.records[p].size(); ++i) {
      const std::string path = folder + std::to_string(i + 1) + ".dat";
      const std::string& r = feed.records[p][i];
      if (ReplaceFileContent(path, r.data(), r.size()) != 0) {
        if (error) *error = "cannot write " + path + ": " + strerror(errno);
        return -1;
      }
    }
    std::vector<std::string> names;
    ListNames(folder, &names);
    for (const auto& name : names) {
      const long serial = CanonicalNumber(name, "", ".dat");
      // Names of another form yield 0, which is never above the count, so foreign files stay. With
      // 3 records, "4.dat" and up are removed; with none, every numbered package goes.
      if (serial > long(feed.records[p].size())) MFile::Remove((folder + name).c_str());
    }
  }
  return 0;
}
