// Keyboard: saves the terminal attributes of descriptor 0, switches to raw
// input (ICANON, ECHO, ISIG off, VMIN 1, VTIME 0) and polls for one byte by
// dropping VMIN to 0 for a single read. Without a terminal, poll() with zero
// time-out tells whether a byte is there; once end of input is seen no key is
// ever reported again (no busy loop on a closed stdin).
// Thread safety: main thread only; the state below is not locked.
#include "app/Keyboard.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct TKeyboardState {
  struct termios saved;
  struct termios working;
  bool terminal = false;  // tcgetattr succeeded on descriptor 0
  bool endOfInput = false;
  bool hasPending = false;  // byte 0xFF is key -1, so a flag, not a marker
  int pending = 0;
};

TKeyboardState gKeys;

// 1 a byte read, 0 none available (or end of input), -1 error.
int ReadOneByte(unsigned char* byte) {
  for (;;) {
    ssize_t n = ::read(0, byte, 1);
    if (n == 1) return 1;
    if (n < 0 && errno == EINTR) continue;
    return n == 0 ? 0 : -1;
  }
}

}  // namespace

void InitKeyboard() {
  gKeys.hasPending = false;
  gKeys.endOfInput = false;
  gKeys.terminal = ::tcgetattr(0, &gKeys.saved) == 0;
  if (!gKeys.terminal) return;
  gKeys.working = gKeys.saved;
  gKeys.working.c_lflag &= ~(ICANON | ECHO | ISIG);
  gKeys.working.c_cc[VMIN] = 1;
  gKeys.working.c_cc[VTIME] = 0;
  ::tcsetattr(0, TCSANOW, &gKeys.working);
}

void RestoreKeyboard() {
  if (gKeys.terminal) ::tcsetattr(0, TCSANOW, &gKeys.saved);
}

bool KeyPressed() {
  if (gKeys.hasPending) return true;
  unsigned char byte = 0;
  int got = 0;
  if (gKeys.terminal) {
    gKeys.working.c_cc[VMIN] = 0;
    ::tcsetattr(0, TCSANOW, &gKeys.working);
    got = ReadOneByte(&byte);
    gKeys.working.c_cc[VMIN] = 1;
    ::tcsetattr(0, TCSANOW, &gKeys.working);
  } else {
    if (gKeys.endOfInput) return false;
    struct pollfd p = {0, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP)) == 0) return false;
    got = ReadOneByte(&byte);
    if (got <= 0) gKeys.endOfInput = true;
  }
  if (got != 1) return false;
  gKeys.pending = static_cast<signed char>(byte);
  gKeys.hasPending = true;
  return true;
}

int ReadKey() {
  if (gKeys.hasPending) {
    gKeys.hasPending = false;
    return gKeys.pending;
  }
  unsigned char byte = 0;
  if (ReadOneByte(&byte) != 1) return -1;
  return static_cast<signed char>(byte);
}
