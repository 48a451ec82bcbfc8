// INI files: MIniFile reads a whole file into memory, answers lookups, takes
// changes and writes the file back on Close, keeping comments, blank lines and
// unrecognised lines where they were (the "in-between texts"). Section and key
// names match without regard to ASCII case.
//
// The free functions ReadIniString, ReadIniInt and WriteIniString are what the
// rest of the program calls: each opens, parses and closes the file again.
// WriteIniString never creates a file. Every WriteIniString runs its whole
// read-modify-write cycle under the process-wide lock of that file
// (FileLock.h), so concurrent writers in this process never lose each other's
// keys, and the rewrite replaces the file atomically (ReplaceFileContent).
//
// Thread safety: an MIniFile object belongs to one thread; the free functions
// may be called from any thread.
#ifndef UTILIB_INIFILE_H
#define UTILIB_INIFILE_H

#include <memory>
#include <string>
#include <vector>

#include "utilib/MFile.h"

struct MIniKey {
  std::string name;
  std::string value;
  std::string between;  // text after the value up to the next element
};

struct MIniSection {
  std::string name;
  std::string between;  // text after the header up to the next element
  std::vector<MIniKey> keys;
};

class MIniFile : public MFile {
 public:
  MIniFile();
  virtual ~MIniFile();

  // Opens the existing file read-write, reads and parses it. 1 on success, a
  // negative value when it cannot be opened or parsed.
  int Open(const char* path);
  // Parses bytes directly (used by Open and by tests).
  int Parse(const char* data, size_t length);

  std::string GetString(const char* section, const char* key, const char* def) const;
  int GetInt(const char* section, const char* key, int def) const;
  int SetString(const char* section, const char* key, const char* value);
  // Writes back when modified, then frees everything. Returns 1, or -1 when
  // the write-back failed (the file is then unchanged).
  int Close();
  // The file text the object would write now.
  std::string Serialize() const;

  const MIniSection& Root() const { return root_; }
  const std::vector<MIniSection>& Sections() const { return sections_; }
  bool Modified() const { return modified_; }

 private:
  class Parser;
  MIniSection* FindSection(const char* name);
  const MIniSection* FindSection(const char* name) const;
  int Flush();
  int ReadOpenFile(std::string* out);
  void Store(const char* section, const char* key, const char* value);

  MIniSection root_;
  std::vector<MIniSection> sections_;
  bool modified_ = false;
  std::string iniPath_;
};

// out receives the value, or def when the file cannot be opened or has no such
// entry; at most size - 1 bytes and a NUL are written. Returns 1.
int ReadIniString(const char* section, const char* key, const char* def, char* out, size_t size,
                  const char* file);
// GetInt, or def when the file cannot be opened.
int ReadIniInt(const char* section, const char* key, int def, const char* file);
// 1 when written, -1 when the file cannot be opened (nothing is created).
int WriteIniString(const char* section, const char* key, const char* value, const char* file);

// std::string forms for the rest of the program. limit is the Part's read
// limit in characters (the value is cut to it, as the fixed buffers would).
std::string ReadIniText(const std::string& file, const char* section, const char* key,
                        const char* def, size_t limit = 99);
int ReadIniNumber(const std::string& file, const char* section, const char* key, int def);
int WriteIniText(const std::string& file, const char* section, const char* key,
                 const std::string& value);

#endif  // UTILIB_INIFILE_H
