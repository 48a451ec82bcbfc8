// The console keyboard on descriptor 0: raw single-key input (no line
// buffering, no echo, no signals from Ctrl-C) with a non-blocking "is a key
// there" test and one pending key. When descriptor 0 is not a terminal the
// bytes are read as they come, and end of input counts as "no key".
//
// Thread safety: main thread only (console key loop).
#ifndef APP_KEYBOARD_H
#define APP_KEYBOARD_H

void InitKeyboard();
void RestoreKeyboard();
bool KeyPressed();
// The pending key, or one byte read (blocking); the byte sign-extended.
// -1 also at end of input.
int ReadKey();

#endif  // APP_KEYBOARD_H
