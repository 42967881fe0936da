// Runs the Winelib test program itself again as a child with one argument, its (Unix) standard
// error written to a file: the way a test sees how a process ends when it must not survive.
#pragma once

#include <windows.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace WineChild {

// The whole file at path; "" when it cannot be read.
inline std::string readFile(const char* path) {
  std::string text;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), f)) > 0) text.append(block, n);
    std::fclose(f);
  }
  return text;
}

// Runs this program with `argument`, its standard error in logName, for at most a minute;
// `code` is its exit code. False when it did not start or end.
inline bool run(const char* argument, const char* logName, DWORD& code) {
  const int log = open(logName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (log < 0) return false;
  // The Winelib program itself: the .exe beside it is its launcher script.
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string commandLine = std::string("\"") + self + ".so\" " + argument;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child = {};
  // The child inherits this process's standard error, pointed at the log while it starts.
  std::fflush(stderr);
  const int savedError = dup(2);
  dup2(log, 2);
  const bool started =
      CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child) != 0;
  dup2(savedError, 2);
  close(savedError);
  close(log);
  if (!started) return false;
  const bool ended = WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(child.hProcess, 1);
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return ended;
}

}  // namespace WineChild
