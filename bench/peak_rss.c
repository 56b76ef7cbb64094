// Preloaded into the processes of the pool-list benchmark (LD_PRELOAD) to tell each process's own
// peak resident size: GNU time reports the largest of a process and the children it waited for,
// which for `vmr` is its curl child. At exit, every process that has it loaded (children inherit
// LD_PRELOAD) writes "<name> <VmHWM kB>" to a file of its own, <pid>, in the folder named by
// VMR_PEAK_RSS_DIR. Its destructor runs after the program's own, so the figure is the final one.
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((destructor)) static void write_peak_rss(void) {
  const char* dir = getenv("VMR_PEAK_RSS_DIR");
  if (dir == NULL) return;
  FILE* status = fopen("/proc/self/status", "r");
  if (status == NULL) return;
  char line[256];
  long peak_kb = -1;
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "VmHWM:", 6) == 0) {
      peak_kb = strtol(line + 6, NULL, 10);
      break;
    }
  }
  fclose(status);
  if (peak_kb < 0) return;
  char path[4096];
  snprintf(path, sizeof path, "%s/%ld", dir, (long)getpid());
  FILE* out = fopen(path, "w");
  if (out == NULL) return;
  fprintf(out, "%s %ld\n", program_invocation_short_name, peak_kb);
  fclose(out);
}
