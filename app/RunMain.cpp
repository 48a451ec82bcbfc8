// RunMain: the program's start-up and its two modes. Common part: clear the
// screen, banner, version file "kfclientinfo.ini", MigrateConfig, mode choice
// ("console" as first argument, case ignored). Daemon: fork (the parent ends
// with 1), setsid, instance lock, StartSystem, close stdin, hourly refresh
// thread, idle forever. Console: instance lock, raw keyboard, StartSystem,
// key loop (ESC ends, 'p' statistics, other keys help), StopSystem.
// Thread safety: main thread only.
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/ConsoleOut.h"
#include "app/InstanceLock.h"
#include "app/Keyboard.h"
#include "app/Migration.h"
#include "app/Paths.h"
#include "app/System.h"
#include "utilib/Clock.h"
#include "utilib/IniFile.h"
#include "utilib/MFile.h"

namespace {

const char kProgramName[] = "DOVizovu";
const char kDefaultLock[] = "../Share/ZA018001/dovizovu.lck";
const int64_t kLoopStepMs = 50;

void ClearScreen() {
  const char* skip = getenv("DV_NO_CLEAR");
  if (skip != nullptr && strcmp(skip, "1") == 0) return;
  fflush(stdout);
  if (system("clear") != 0) { /* no terminal: nothing to clear */ }
}

// Opens (or creates) the version file and writes the version record. The
// handle stays open until the caller closes it.
void WriteVersionFile(MFile* versionFile) {
  const std::string path = ProgramDir() + "kfclientinfo.ini";
  int rc = MFile::Exists(path.c_str()) == 0 ? versionFile->Open(path.c_str(), 14)
                                            : versionFile->Create(path.c_str());
  if (rc != 1) ConsolePrintf("operate kfclientinfo.ini error\r\n");
  WriteIniString("version", "mainver", "3", path.c_str());
  WriteIniString("version", "childver", "1", path.c_str());
  WriteIniString("version", "buildno", "89", path.c_str());
}

int RunDaemon(CSystem& system, MFile* versionFile) {
  fflush(stdout);  // nothing buffered may be printed twice after the fork
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    ConsolePrintf("create %s demon process error\r\n", kProgramName);
    return -1;
  }
  if (pid > 0) {
    versionFile->Close();
    return 1;
  }
  if (setsid() < 0) {
    ConsolePrintf("setsid function error\r\n");
    return -2;
  }
  if (AcquireInstanceLock(kProgramName, kDefaultLock) != 1) {
    ConsolePrintf("start %s Failed!\r\n\r\n", kProgramName);
    return -1;
  }
  system.StartSystem();
  close(0);
  std::thread([&system] { system.ServerListRefreshThread([] { return true; }); }).detach();
  for (;;) Clock().SleepMs(kLoopStepMs);
}

int RunConsole(CSystem& system, MFile* versionFile, const std::function<void()>& printStatistics) {
  if (AcquireInstanceLock(kProgramName, kDefaultLock) != 1) {
    ConsolePrintf("start %s Failed!\r\n\r\n", kProgramName);
    return -1;
  }
  ConsolePrintf("%s[RELEASE模式]，进程ID=%d\r\n", kProgramName, int(getpid()));
  umask(0);
  InitKeyboard();
  system.StartSystem();
  ConsolePrintf("系统准备就绪。。。\n");
  for (;;) {
    if (!KeyPressed()) {
      Clock().SleepMs(kLoopStepMs);
      continue;
    }
    int key = ReadKey();
    if (key == 27) {
      ConsolePrintf("系统开始结束。。。\n");
      break;
    }
    if (key == 112) {
      if (printStatistics) printStatistics();
      fflush(stdout);
    } else {
      ConsolePrintf("%d\r\n", key);
      ConsolePrintf("按下'ESC'键退出程序。（press 'Esc' to exit program）\r\n");
      ConsolePrintf("按下'P'打印当前信息。（press 'P' to print information）\r\n");
      ConsolePrintf("\r\n");
    }
    Clock().SleepMs(kLoopStepMs);
  }
  system.StopSystem();
  ConsolePrintf("系统已经结束\n");
  RestoreKeyboard();
  versionFile->Close();
  return 0;
}

}  // namespace

int RunMain(int argc, char** argv, CSystem& system, std::function<void()> printStatistics) {
  // A send on a socket the peer has closed must fail, not end the process.
  signal(SIGPIPE, SIG_IGN);

  ClearScreen();
  ConsolePrintf("%s information download client\r\n", kProgramName);
  ConsolePrintf("%s for Linux version V3.1 L89 \r\n", kProgramName);
  ConsolePrintf("Modified Date 2018.7.12\r\n");

  MFile versionFile;
  WriteVersionFile(&versionFile);
  MigrateConfig();

  bool console = argc > 1 && argv[1] != nullptr && strcasecmp(argv[1], "console") == 0;
  if (console) return RunConsole(system, &versionFile, printStatistics);
  return RunDaemon(system, &versionFile);
}
