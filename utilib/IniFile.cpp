// MIniFile: the byte-level INI parser, lookups, changes and the write-back,
// plus the one-shot helpers the rest of the program calls.
//
// Layout preservation: everything between two recognised elements (line
// ends, blank lines, comments, a value's trailing comment, broken lines) is
// kept whole as the "in-between text" of the element before it, so writing
// the elements back with their texts reproduces the file.
#include "utilib/IniFile.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "utilib/FileLock.h"

namespace {

const size_t kMaxName = 255;  // section names, key names and values

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const char* b) {
  size_t n = a.size();
  if (strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string Folded(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

void CutTrailingBlanks(std::string* s) {
  size_t n = s->size();
  while (n > 0 && ((*s)[n - 1] == ' ' || (*s)[n - 1] == '\t')) --n;
  s->resize(n);
}

// A name or value as it may be stored: at most 255 characters and never a
// character that would end it early on the next read (which would let a
// value inject lines into the file).
std::string Storable(const char* text, const char* stops) {
  std::string s(text ? text : "");
  size_t cut = s.find_first_of(stops);
  if (cut != std::string::npos) s.resize(cut);
  if (s.size() > kMaxName) s.resize(kMaxName);
  return s;
}

const char* OrEmpty(const char* s) { return s ? s : ""; }

}  // namespace

// The six-state machine. Positions count from the start of the data; the
// text between the end of the last element and the start of the next one is
// stored with the last element when the next one starts.
class MIniFile::Parser {
 public:
  explicit Parser(MIniFile* ini) : ini_(ini) {}

  void Run(const char* data, size_t length) {
    for (size_t p = 0; p < length; ++p) Feed(data, p, data[p]);
    // A line end and a new element after the last byte complete a value at
    // the end of the file and store the trailing text.
    Feed(data, length, '\r');
    Feed(data, length, '\n');
    Feed(data, length, '[');
  }

 private:
  enum TState { kBetween, kHeader, kAfterCr, kKey, kValue, kComment };

  void Feed(const char* data, size_t p, char c) {
    switch (state_) {
      case kBetween:
        if (c == ' ' || c == '\t' || c == '\n') break;
        if (c == '\r') {
          state_ = kAfterCr;
        } else if (c == ';') {
          state_ = kComment;
        } else if (c == '[') {
          StorePending(data, p);
          name_.clear();
          state_ = kHeader;
        } else {
          StorePending(data, p);
          key_.assign(1, c);
          state_ = kKey;
        }
        break;
      case kHeader:
        if (c == '\r') {
          state_ = kAfterCr;
        } else if (c == '\n') {
          state_ = kBetween;
        } else if (c == ']') {
          elementEnd_ = p + 1;
          lastWasHeader_ = true;
          EndSectionName();
          state_ = kBetween;
        } else {
          Append(&name_, c);
        }
        break;
      case kAfterCr:
        if (c == '\n') state_ = kBetween;
        break;
      case kKey:
        if (c == '\r') {
          state_ = kAfterCr;
        } else if (c == '\n') {
          state_ = kBetween;
        } else if (c == '=') {
          EndKeyName();
          value_.clear();
          state_ = kValue;
        } else {
          Append(&key_, c);
        }
        break;
      case kValue:
        if (c == '\n' || c == '\t' || c == '\r' || c == ';') {
          StoreValue();
          elementEnd_ = p;
          lastWasHeader_ = false;
          state_ = c == '\r' ? kAfterCr : c == ';' ? kComment : kBetween;
        } else {
          Append(&value_, c);
        }
        break;
      case kComment:
        if (c == '\r') state_ = kAfterCr;
        else if (c == '\n') state_ = kBetween;
        break;
    }
  }

  static void Append(std::string* s, char c) {
    if (s->empty() && (c == ' ' || c == '\t')) return;
    if (s->size() < kMaxName) s->push_back(c);
  }

  MIniSection& Current() { return section_ < 0 ? ini_->root_ : ini_->sections_[size_t(section_)]; }

  void StorePending(const char* data, size_t p) {
    if (p <= elementEnd_) return;
    std::string text(data + elementEnd_, p - elementEnd_);
    MIniSection& s = Current();
    if (lastWasHeader_ || key_index_ < 0)
      s.between.swap(text);
    else
      s.keys[size_t(key_index_)].between.swap(text);
  }

  void EndSectionName() {
    CutTrailingBlanks(&name_);
    std::string folded = Folded(name_);
    auto it = sectionIndex_.find(folded);
    if (it != sectionIndex_.end()) {
      section_ = it->second;
    } else {
      MIniSection s;
      s.name = name_;
      ini_->sections_.push_back(std::move(s));
      section_ = int(ini_->sections_.size() - 1);
      sectionIndex_.emplace(std::move(folded), section_);
    }
    key_index_ = -1;
  }

  void EndKeyName() {
    CutTrailingBlanks(&key_);
    std::unordered_map<std::string, int>& index = keyIndex_[section_];
    std::string folded = Folded(key_);
    auto it = index.find(folded);
    if (it != index.end()) {
      key_index_ = it->second;
    } else {
      MIniSection& s = Current();
      MIniKey k;
      k.name = key_;
      s.keys.push_back(std::move(k));
      key_index_ = int(s.keys.size() - 1);
      index.emplace(std::move(folded), key_index_);
    }
  }

  void StoreValue() {
    CutTrailingBlanks(&value_);
    Current().keys[size_t(key_index_)].value = value_;
  }

  MIniFile* ini_;
  TState state_ = kBetween;
  size_t elementEnd_ = 0;
  bool lastWasHeader_ = true;  // at the start the root section is "last"
  std::string name_, key_, value_;
  int section_ = -1;  // -1 is the root section
  int key_index_ = -1;
  // Case-folded name -> index, so that large files parse in linear time.
  std::unordered_map<std::string, int> sectionIndex_;
  std::unordered_map<int, std::unordered_map<std::string, int>> keyIndex_;
};

MIniFile::MIniFile() = default;

MIniFile::~MIniFile() { Close(); }

int MIniFile::Open(const char* path) {
  Close();
  if (path == nullptr) return -1;
  int rc = MFile::Open(path, 14);
  if (rc != 1) return rc;
  std::string data;
  try {
    rc = ReadOpenFile(&data);
  } catch (...) {
    rc = -1;  // out of memory
  }
  MFile::Close();
  if (rc != 1) return -1;
  iniPath_ = path;
  return Parse(data.data(), data.size());
}

// Reads the open descriptor to its end, whatever the length said a moment
// ago. 1, or -1 when the length or a read fails.
int MIniFile::ReadOpenFile(std::string* out) {
  std::string& data = *out;
  off_t length = GetLength();
  if (length < 0) return -1;
  data.resize(size_t(length) + 1);
  size_t used = 0;
  for (;;) {
    ssize_t n = ReadFull(&data[used], data.size() - used);
    if (n < 0) return -1;
    used += size_t(n);
    if (used < data.size()) break;
    data.resize(data.size() * 2);
  }
  data.resize(used);
  return 1;
}

int MIniFile::Parse(const char* data, size_t length) {
  root_ = MIniSection();
  sections_.clear();
  modified_ = false;
  if (data == nullptr) length = 0;
  try {
    Parser parser(this);
    parser.Run(data ? data : "", length);
  } catch (...) {  // out of memory: an unusable file, as if it were missing
    root_ = MIniSection();
    sections_.clear();
    return -1;
  }
  return 1;
}

MIniSection* MIniFile::FindSection(const char* name) {
  return const_cast<MIniSection*>(static_cast<const MIniFile*>(this)->FindSection(name));
}

const MIniSection* MIniFile::FindSection(const char* name) const {
  name = OrEmpty(name);
  if (*name == '\0') return &root_;
  for (const MIniSection& s : sections_)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

std::string MIniFile::GetString(const char* section, const char* key, const char* def) const {
  const MIniSection* s = FindSection(section);
  if (s != nullptr) {
    for (const MIniKey& k : s->keys)
      if (SameName(k.name, OrEmpty(key))) return k.value;
  }
  return OrEmpty(def);
}

int MIniFile::GetInt(const char* section, const char* key, int def) const {
  std::string fallback = std::to_string(def);
  std::string text = GetString(section, key, fallback.c_str());
  long v = strtol(text.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int(v);
}

// When the file's last element has no line end behind it, an element
// appended at the end would run into it: give it a CR LF first.
static void EndLastLine(MIniSection& root, std::vector<MIniSection>& sections) {
  MIniSection& last = sections.empty() ? root : sections.back();
  std::string* tail;
  bool rendered;  // the last element writes a line of its own
  if (!last.keys.empty()) {
    tail = &last.keys.back().between;
    rendered = true;
  } else {
    tail = &last.between;
    rendered = &last != &root;
  }
  if (tail->empty() ? rendered : tail->back() != '\n') tail->append("\r\n");
}

int MIniFile::SetString(const char* section, const char* key, const char* value) {
  try {
    Store(section, key, value);
  } catch (...) {  // out of memory
    return -1;
  }
  return 1;
}

void MIniFile::Store(const char* section, const char* key, const char* value) {
  modified_ = true;
  MIniSection* s = FindSection(section);
  if (s == nullptr) {
    EndLastLine(root_, sections_);
    MIniSection fresh;
    fresh.name = Storable(section, "\r\n]");
    fresh.between = "\r\n";
    sections_.push_back(std::move(fresh));
    s = &sections_.back();
  }
  const std::string name = Storable(key, "\r\n=");
  for (MIniKey& k : s->keys) {
    if (SameName(k.name, name.c_str())) {
      k.value = Storable(value, "\r\n");
      return;
    }
  }
  bool atEnd = sections_.empty() ? s == &root_ : s == &sections_.back();
  if (atEnd) EndLastLine(root_, sections_);
  MIniKey fresh;
  fresh.name = name;
  fresh.value = Storable(value, "\r\n");
  fresh.between = "\r\n";
  s->keys.push_back(std::move(fresh));
}

std::string MIniFile::Serialize() const {
  std::string out;
  // An element may follow on the same line only after a header or after
  // blanks. Where the parse moved a text in front of an element (a repeated
  // header or key hands its text to the earlier one) or left a key line
  // without a line end, a CR LF keeps the next element from joining that
  // line and changing meaning on the next read.
  bool lineOpen = false;
  auto element = [&](bool isKey) {
    if (lineOpen) out.append("\r\n");
    lineOpen = isKey;
  };
  auto text = [&](const std::string& t) {
    if (t.empty()) return;
    out.append(t);
    size_t nl = t.rfind('\n');
    lineOpen = t.find_first_not_of(" \t", nl == std::string::npos ? 0 : nl + 1) != std::string::npos;
  };
  auto writeSection = [&](const MIniSection& s, bool header) {
    if (header) {
      element(false);
      out.append("[").append(s.name).append("]");
    }
    text(s.between);
    for (const MIniKey& k : s.keys) {
      element(true);
      out.append(k.name).append(" = ").append(k.value);
      text(k.between);
    }
  };
  writeSection(root_, false);
  for (const MIniSection& s : sections_) writeSection(s, true);
  return out;
}

int MIniFile::Flush() {
  std::string text = Serialize();
  if (ReplaceFileContent(iniPath_, text.data(), text.size()) != 0) return -1;
  modified_ = false;
  return 1;
}

int MIniFile::Close() {
  int rc = 1;
  if (modified_ && !iniPath_.empty()) rc = Flush();
  root_ = MIniSection();
  sections_.clear();
  modified_ = false;
  iniPath_.clear();
  MFile::Close();
  return rc;
}

int ReadIniString(const char* section, const char* key, const char* def, char* out, size_t size,
                  const char* file) {
  std::string value = ReadIniText(OrEmpty(file), section, key, def, size > 0 ? size - 1 : 0);
  if (out != nullptr && size > 0) {
    memcpy(out, value.data(), value.size());
    out[value.size()] = '\0';
  }
  return 1;
}

int ReadIniInt(const char* section, const char* key, int def, const char* file) {
  return ReadIniNumber(OrEmpty(file), section, key, def);
}

int WriteIniString(const char* section, const char* key, const char* value, const char* file) {
  return WriteIniText(OrEmpty(file), section, key, OrEmpty(value));
}

std::string ReadIniText(const std::string& file, const char* section, const char* key,
                        const char* def, size_t limit) {
  MIniFile ini;
  std::string value = ini.Open(file.c_str()) == 1 ? ini.GetString(section, key, def) : OrEmpty(def);
  if (value.size() > limit) value.resize(limit);
  return value;
}

int ReadIniNumber(const std::string& file, const char* section, const char* key, int def) {
  MIniFile ini;
  return ini.Open(file.c_str()) == 1 ? ini.GetInt(section, key, def) : def;
}

int WriteIniText(const std::string& file, const char* section, const char* key,
                 const std::string& value) {
  // The whole read-modify-write cycle runs under the file's lock, so writers
  // in this process never lose each other's changes.
  MFileLockGuard guard(file);
  MIniFile ini;
  if (ini.Open(file.c_str()) != 1) return -1;
  ini.SetString(section, key, value.c_str());
  return ini.Close() == 1 ? 1 : -1;
}
