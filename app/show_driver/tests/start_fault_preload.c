/* Loses starts of the program the way the system can: preloaded (LD_PRELOAD) into a test's
 * processes, it ends the Unix process of morvane_demo.exe as Wine starts it, before any Windows
 * code runs, while the count in the file SHOW_DRIVER_START_FAULTS names is above 0, and counts
 * down. Wine's CreateProcess then fails with ERROR_INTERNAL_ERROR. Other processes are left be. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Whether this process's command line names the program (Wine runs it as "wine64 ... CMDLINE"). */
static int isProgram(void) {
  char line[4096];
  const int fd = open("/proc/self/cmdline", O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t n = read(fd, line, sizeof(line) - 1);
  close(fd);
  if (n <= 0) return 0;
  for (ssize_t i = 0; i < n; ++i)
    if (line[i] == '\0') line[i] = ' ';
  line[n] = '\0';
  return strstr(line, "morvane_demo.exe") != NULL;
}

__attribute__((constructor)) static void loseStart(void) {
  const char* path = getenv("SHOW_DRIVER_START_FAULTS");
  if (!path || !isProgram()) return;
  FILE* file = fopen(path, "r+");
  if (!file) return;
  int left = 0;
  if (fscanf(file, "%d", &left) == 1 && left > 0) {
    rewind(file);
    fprintf(file, "%d\n", left - 1);
    fclose(file);
    _exit(0);
  }
  fclose(file);
}
