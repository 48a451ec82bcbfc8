// Console messages of the program: printf to standard output, flushed at
// once so that a reader at the other end of a pipe sees each message as it is
// printed (standard output is fully buffered when it is not a terminal).
//
// Thread safety: callable from any thread (stdio locks the stream).
#ifndef APP_CONSOLEOUT_H
#define APP_CONSOLEOUT_H

void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // APP_CONSOLEOUT_H
