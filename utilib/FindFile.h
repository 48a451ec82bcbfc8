// Directory search with '*'/'?' patterns (MFindFile, WildcardMatch) and the
// pruning of date-named files (DeleteDatedFiles: YYYYMMDD.ext before a day
// threshold).
//
// Thread safety: an MFindFile object belongs to one thread at a time.
#ifndef UTILIB_FINDFILE_H
#define UTILIB_FINDFILE_H

#include <dirent.h>

#include <cstdint>
#include <string>

struct MFindData {
  char Name[32];        // cut to 31 characters, always terminated
  uint32_t Attributes;  // 0x10 for a directory, else 0
  uint32_t Size;
  int32_t ChangeTime;
  int32_t ModifyTime;
  int32_t AccessTime;
  std::string FullName;  // the entry's whole name, not cut
};

class MFindFile {
 public:
  enum { kDirectory = 0x10 };
  MFindFile() = default;
  virtual ~MFindFile();
  MFindFile(const MFindFile&) = delete;
  MFindFile& operator=(const MFindFile&) = delete;

  // 1 found, -1 directory cannot be opened, -2 nothing matches (closed then).
  int FindFirst(const char* pattern, MFindData* data);
  // 1 found, -2 no more or no directory open.
  int FindNext(MFindData* data);
  void Close();

 private:
  bool Describe(struct dirent* entry, MFindData* data);

  DIR* dir_ = nullptr;
  std::string dirPart_;
  std::string namePattern_;
};

bool WildcardMatch(const char* name, const char* pattern, bool caseSensitive);

// directory must end with '/'. Deletes directory + "????????." + extension
// entries whose 8 leading digits form a date before today minus days.
void DeleteDatedFiles(const char* directory, int days, const char* extension);

#endif  // UTILIB_FINDFILE_H
