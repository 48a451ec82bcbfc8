// The small string helpers the products share: trimming of titles and codes
// in fixed buffers, and the splitting of a menu line at its first separator.
#include <cstring>

#include "product/ProductBase.h"

namespace {
bool IsTrailingSpace(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }
}  // namespace

// Works in place on a field that may fill its buffer. Trailing blanks and NULs go first, then
// leading blanks, and the rest moves to the front: " 01 " plus a NUL with length 5 gives end 3,
// begin 1, and returns 2.
int CProductBase::TrimBlanks(char* text, int length) {
  if (text == nullptr || length <= 0) return 0;
  int end = length;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  int begin = 0;
  while (begin < end && text[begin] == ' ') ++begin;
  int n = end - begin;
  if (begin > 0) memmove(text, text + begin, static_cast<size_t>(n));
  // A text that fills all length bytes gets no terminator, so callers must use the returned count.
  if (n < length) text[n] = '\0';
  return n;
}

void CProductBase::TrimRight(char* text) {
  if (text == nullptr) return;
  size_t n = strlen(text);
  while (n > 0 && IsTrailingSpace(text[n - 1])) --n;
  text[n] = '\0';
}

std::string CProductBase::TrimRight(const std::string& text) {
  size_t n = text.size();
  while (n > 0 && IsTrailingSpace(text[n - 1])) --n;
  return text.substr(0, n);
}

// Returns -1 when there is nothing to split and -2 when a part does not fit; neither writes to the
// buffers. The parts are copied without a terminator.
int CProductBase::SplitLine(const char* text, char separator, char* first, int firstCapacity,
                            char* rest, int restCapacity) {
  if (text == nullptr) return -1;
  const char* at = strchr(text, separator);
  // strchr finds the terminator when asked for '\0', and at + 1 would then lie beyond the text.
  if (at == nullptr || separator == '\0') return -1;
  size_t before = static_cast<size_t>(at - text);
  size_t after = strlen(at + 1);
  if (firstCapacity < 0 || restCapacity < 0 || before > static_cast<size_t>(firstCapacity) ||
      after > static_cast<size_t>(restCapacity))
    return -2;
  if (before > 0) memcpy(first, text, before);
  if (after > 0) memcpy(rest, at + 1, after);
  return 0;
}
