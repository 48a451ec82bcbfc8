// Every file location of the program. ProgramDir is the invocation path up to
// and including its last '/', read from /proc/self/cmdline; the other paths
// derive from it and from the optional "KFConfig.ini" beside the program, and
// are computed anew at every call (an edit of "KFConfig.ini" takes effect at
// the next use). Names with the "././" prefix are relative to the working
// directory.
//
// Thread safety: stateless apart from the test override; callable from any
// thread.
#ifndef APP_PATHS_H
#define APP_PATHS_H

#include <string>

// The first argument of the own command line, as the program was invoked
// (empty when it cannot be read).
std::string GetProgramPath();
void SplitPath(const char* path, std::string* root, std::string* directory, std::string* name,
               std::string* extension);

std::string ProgramDir();
std::string ConfigFile();
std::string LogDir();
std::string LockFilePath(const char* defaultRelative);
std::string ZixunIniFile();
std::string ProductIniFile();
// Beside ZixunIniFile(): "zixunTmp.ini", where the migration keeps the old
// settings while it splits them.
std::string ZixunTmpIniFile();

// Tests: pretend the program was invoked as path (empty string: undo).
void SetProgramPathForTest(const std::string& path);

#endif  // APP_PATHS_H
