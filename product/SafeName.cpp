// The file-name component check products apply to names built from item
// fields before they join them to a directory.
#include "product/SafeName.h"

bool IsSafeFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool IsSafeFileNameOrEmpty(const std::string& name) { return name.empty() || IsSafeFileName(name); }
