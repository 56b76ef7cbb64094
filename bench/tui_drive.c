// Drives the terminal application for the application benchmark: runs a command in a pseudo
// terminal of 200 x 60 cells, answers the terminal queries a terminal answers, and measures from
// outside what a user waits for and what the process costs:
//   first_ms    from the start until the output holds MARKER (a text the first frame with the pools
//               shown draws);
//   idle_cpu    CPU milliseconds (user + system of the process, all its threads, not its
//               children) per second while nobody types, over IDLE seconds;
//   child_cpu   the same for the children it waited for (its requests' curl), per idle second;
//   key_cpu     CPU milliseconds per key over KEYS presses of KEY, each sent once the frame of the
//               one before has been written, less the idle rate over the same time;
//   peak_kb     the process's own peak resident size after the first frame, after the idle time
//               and after the keys (VmHWM; its children are processes of their own);
//   rss_kb      its resident size after the first frame and after the keys.
// CHECK is a text the first frame must hold as well (the first row of the pools, say), looked for
// in what was written up to the end of that frame. Before the keys, PREFIX is typed (to focus a
// panel). At the end it types QUIT and waits for the process to end.
//   tui_drive MARKER CHECK IDLE KEYS KEY PREFIX QUIT -- COMMAND [ARG ...]
// Prints one line: first_ms idle_cpu child_cpu key_cpu peak1 peak2 peak3 rss1 rss3 checked
// (0 figures when the marker never showed; checked is 1 when CHECK was seen).
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int master = -1;
static pid_t child = -1;
// The last bytes written by the command, for the marker and the queries split across reads.
static char tail[1 << 20];
static size_t tail_len = 0;
static size_t total_out = 0;

static void answer(const char* bytes) {
  ssize_t n = write(master, bytes, strlen(bytes));
  (void)n;
}

// Reads what is there within `wait_ms`; answers the primary device attributes and the status
// request. Returns the bytes read.
static size_t pump(int wait_ms) {
  struct pollfd p = {master, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return 0;
  char buf[65536];
  ssize_t n = read(master, buf, sizeof buf);
  if (n <= 0) return 0;
  total_out += (size_t)n;
  if (tail_len + (size_t)n > sizeof tail) {
    size_t keep = 65536;
    if (keep > tail_len) keep = tail_len;
    memmove(tail, tail + tail_len - keep, keep);
    tail_len = keep;
  }
  size_t take = (size_t)n < sizeof tail - tail_len ? (size_t)n : sizeof tail - tail_len;
  memcpy(tail + tail_len, buf, take);
  tail_len += take;
  if (memmem(buf, (size_t)n, "\x1b[c", 3) != NULL) answer("\x1b[?62;22c");
  if (memmem(buf, (size_t)n, "\x1b[5n", 4) != NULL) answer("\x1b[0n");
  return (size_t)n;
}

static int seen(const char* text) { return memmem(tail, tail_len, text, strlen(text)) != NULL; }

// User + system clock ticks of the process (all threads) and of its waited-for children.
static void cpu_ticks(long long* own, long long* children) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)child);
  FILE* f = fopen(path, "r");
  *own = *children = 0;
  if (f == NULL) return;
  char line[4096];
  if (fgets(line, sizeof line, f) != NULL) {
    char* p = strrchr(line, ')');
    long long v[20] = {0};
    int k = 0;
    // Fields from the state (field 3) on.
    for (char* tok = strtok(p + 2, " "); tok != NULL && k < 20; tok = strtok(NULL, " ")) {
      v[k++] = atoll(tok);
    }
    // utime, stime, cutime, cstime are fields 14..17: indexes 11..14 from field 3.
    *own = v[11] + v[12];
    *children = v[13] + v[14];
  }
  fclose(f);
}

static long status_kb(const char* name) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)child);
  FILE* f = fopen(path, "r");
  if (f == NULL) return 0;
  char line[256];
  long kb = 0;
  size_t len = strlen(name);
  while (fgets(line, sizeof line, f) != NULL) {
    if (strncmp(line, name, len) == 0) {
      kb = strtol(line + len, NULL, 10);
      break;
    }
  }
  fclose(f);
  return kb;
}

// Reads until nothing has come for `quiet_ms`, at most `limit_ms`.
static void settle(int quiet_ms, int limit_ms) {
  double end = now_ms() + limit_ms;
  while (now_ms() < end) {
    if (pump(quiet_ms) == 0) return;
  }
}

int main(int argc, char** argv) {
  if (argc < 10 || strcmp(argv[8], "--") != 0) {
    fprintf(stderr,
            "usage: tui_drive MARKER CHECK IDLE KEYS KEY PREFIX QUIT -- COMMAND [ARG ...]\n");
    return 2;
  }
  const char* marker = argv[1];
  const char* check = argv[2];
  const double idle_s = atof(argv[3]);
  const int keys = atoi(argv[4]);
  const char* key = argv[5];
  const char* prefix = argv[6];
  const char* quit = argv[7];
  const double tick_ms = 1000.0 / sysconf(_SC_CLK_TCK);

  struct winsize size = {60, 200, 0, 0};
  const double start = now_ms();
  child = forkpty(&master, NULL, NULL, &size);
  if (child < 0) {
    perror("forkpty");
    return 1;
  }
  if (child == 0) {
    execvp(argv[9], argv + 9);
    _exit(127);
  }

  double first_ms = 0;
  while (now_ms() - start < 120000) {
    pump(50);
    if (seen(marker)) {
      first_ms = now_ms() - start;
      break;
    }
    if (waitpid(child, NULL, WNOHANG) == child) break;
  }
  if (first_ms == 0) {
    printf("0 0 0 0 0 0 0 0 0 0\n");
    kill(child, SIGKILL);
    return 1;
  }
  settle(200, 5000);
  const int checked = seen(check);
  const long peak1 = status_kb("VmHWM:");
  const long rss1 = status_kb("VmRSS:");

  long long own0, ch0, own1, ch1;
  cpu_ticks(&own0, &ch0);
  double t0 = now_ms();
  while (now_ms() - t0 < idle_s * 1000) pump(100);
  cpu_ticks(&own1, &ch1);
  const double idle_elapsed = (now_ms() - t0) / 1000.0;
  const double idle_cpu = idle_s > 0 ? (own1 - own0) * tick_ms / idle_elapsed : 0;
  const double child_cpu = idle_s > 0 ? (ch1 - ch0) * tick_ms / idle_elapsed : 0;
  const long peak2 = status_kb("VmHWM:");

  answer(prefix);
  settle(100, 2000);
  long long own2, ch2, own3, ch3;
  cpu_ticks(&own2, &ch2);
  t0 = now_ms();
  for (int i = 0; i < keys; ++i) {
    const size_t before = total_out;
    answer(key);
    // The frame the key asked for: wait for its bytes, then for the end of them.
    double wait_end = now_ms() + 1000;
    while (total_out == before && now_ms() < wait_end) pump(20);
    while (pump(1) > 0) {
    }
  }
  cpu_ticks(&own3, &ch3);
  const double keys_elapsed = (now_ms() - t0) / 1000.0;
  double key_cpu = 0;
  if (keys > 0) key_cpu = ((own3 - own2) * tick_ms - idle_cpu * keys_elapsed) / keys;
  if (key_cpu < 0) key_cpu = 0;
  const long peak3 = status_kb("VmHWM:");
  const long rss3 = status_kb("VmRSS:");

  answer(quit);
  double end = now_ms() + 10000;
  int status = 0;
  while (now_ms() < end) {
    pump(50);
    if (waitpid(child, &status, WNOHANG) == child) {
      child = -1;
      break;
    }
  }
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
  }
  printf("%.1f %.2f %.2f %.3f %ld %ld %ld %ld %ld %d\n", first_ms, idle_cpu, child_cpu, key_cpu,
         peak1, peak2, peak3, rss1, rss3, checked);
  return 0;
}
