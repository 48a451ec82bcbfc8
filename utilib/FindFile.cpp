// Directory search with '*'/'?' patterns and the pruning of date-named files.
// Entries are described through MFile (size and the three times), so what a
// caller sees is what it could open itself.
#include "utilib/FindFile.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "utilib/Clock.h"
#include "utilib/MFile.h"

namespace {

char Fold(char c, bool caseSensitive) {
  return (!caseSensitive && c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Does the segment (no '*' in it; '?' matches any one character) match the
// name characters starting at text?
bool SegmentMatches(const char* text, const char* segment, size_t length, bool caseSensitive) {
  for (size_t i = 0; i < length; ++i)
    if (segment[i] != '?' && Fold(segment[i], caseSensitive) != Fold(text[i], caseSensitive))
      return false;
  return true;
}

}  // namespace

bool WildcardMatch(const char* name, const char* pattern, bool caseSensitive) {
  if (name == nullptr) name = "";
  if (pattern == nullptr) pattern = "";
  const size_t nameLength = strlen(name);
  const size_t patternLength = strlen(pattern);
  if (patternLength == 0) return nameLength == 0;
  size_t n = 0;
  size_t p = 0;
  while (p < patternLength) {
    if (pattern[p] != '*') {
      if (n >= nameLength) return false;
      if (pattern[p] != '?' && Fold(pattern[p], caseSensitive) != Fold(name[n], caseSensitive))
        return false;
      ++n;
      ++p;
      continue;
    }
    while (p < patternLength && pattern[p] == '*') ++p;  // a run of '*' is one '*'
    if (p == patternLength) return true;                 // trailing '*': the rest
    const char* next = strchr(pattern + p, '*');
    const size_t segment = next ? size_t(next - (pattern + p)) : patternLength - p;
    if (nameLength - n < segment) return false;
    if (next == nullptr)  // last segment: it must end the name
      return SegmentMatches(name + nameLength - segment, pattern + p, segment, caseSensitive);
    // Segments are of fixed length, so the first occurrence is always the
    // best choice for the rest of the pattern.
    bool found = false;
    for (size_t at = n; at + segment <= nameLength; ++at) {
      if (SegmentMatches(name + at, pattern + p, segment, caseSensitive)) {
        n = at + segment;
        p += segment;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return n == nameLength;
}

MFindFile::~MFindFile() { Close(); }

void MFindFile::Close() {
  if (dir_ != nullptr) closedir(dir_);
  dir_ = nullptr;
}

int MFindFile::FindFirst(const char* pattern, MFindData* data) {
  Close();
  std::string text(pattern ? pattern : "");
  size_t cut = text.find_last_of("/\\");
  if (cut == std::string::npos) {
    dirPart_ = text;
    namePattern_.clear();
  } else {
    dirPart_ = cut == 0 ? "/" : text.substr(0, cut);
    namePattern_ = text.substr(cut + 1);
  }
  dir_ = opendir(dirPart_.c_str());
  if (dir_ == nullptr) return -1;
  if (FindNext(data) == 1) return 1;
  Close();
  return -2;
}

int MFindFile::FindNext(MFindData* data) {
  if (dir_ == nullptr) return -2;
  while (struct dirent* entry = readdir(dir_)) {
    if (!WildcardMatch(entry->d_name, namePattern_.c_str(), false)) continue;
    if (data != nullptr) Describe(entry, data);
    return 1;
  }
  return -2;
}

bool MFindFile::Describe(struct dirent* entry, MFindData* data) {
  data->FullName = entry->d_name;
  // The record keeps at most 31 characters; FullName has the whole name.
  size_t n = strnlen(entry->d_name, sizeof data->Name - 1);
  memcpy(data->Name, entry->d_name, n);
  data->Name[n] = '\0';
  data->Attributes = 0;
  data->Size = 0;
  data->ChangeTime = data->ModifyTime = data->AccessTime = 0;

  std::string path = dirPart_;
  if (path.empty() || path.back() != '/') path += '/';
  path += entry->d_name;
  struct stat st;
  bool known = stat(path.c_str(), &st) == 0;
  bool isDirectory = entry->d_type == DT_DIR || (known && S_ISDIR(st.st_mode));
  if (isDirectory) data->Attributes = kDirectory;
  // Opening a FIFO or a device could block or have effects: only regular
  // files and directories are opened.
  if (!known || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;

  MFile file;
  if (file.Open(path.c_str(), MFile::kRead) != 1) return false;
  if (!isDirectory) {
    off_t length = file.GetLength();
    data->Size = length < 0 ? 0 : length > off_t(UINT32_MAX) ? UINT32_MAX : uint32_t(length);
  }
  data->ChangeTime = int32_t(file.GetChangeTime());
  data->ModifyTime = int32_t(file.GetModifyTime());
  data->AccessTime = int32_t(file.GetAccessTime());
  return true;
}

void DeleteDatedFiles(const char* directory, int days, const char* extension) {
  if (directory == nullptr || extension == nullptr) return;
  const time_t limit = Clock().Now() - time_t(int64_t(days) * 86400);
  const int threshold = MClock::ToLocal(limit).Ymd();

  // Collect first, delete afterwards: the directory is not changed while it
  // is being read.
  std::vector<std::string> doomed;
  MFindFile finder;
  MFindData found;
  std::string pattern = std::string(directory) + "????????." + extension;
  for (int rc = finder.FindFirst(pattern.c_str(), &found); rc == 1; rc = finder.FindNext(&found)) {
    const std::string& name = found.FullName;
    int date = 0;
    bool digits = name.size() >= 8;
    for (size_t i = 0; digits && i < 8; ++i) {
      if (name[i] < '0' || name[i] > '9') digits = false;
      else date = date * 10 + (name[i] - '0');
    }
    if (digits && date < threshold) doomed.push_back(std::string(directory) + name);
  }
  finder.Close();
  for (const std::string& path : doomed) MFile::Remove(path.c_str());
}
