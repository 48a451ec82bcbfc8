// Console messages: printf to standard output, flushed after every message.
// Thread safety: stdio serialises the writes of different threads.
#include "app/ConsoleOut.h"

#include <cstdarg>
#include <cstdio>

void ConsolePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
  fflush(stdout);
}
