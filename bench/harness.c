/* Interleaved start-up benchmark: runs programs side by side against a floor program.
 *
 *   harness [-r ROUNDS] [-c COPIES] [-w WARMUP] [-b RESAMPLES] [-t]
 *           -- NAME PATH ARG... [-- NAME PATH ARG...]...
 *
 * The first group is the floor. Each program is first written afresh as COPIES files
 * (copies/NAME-K in the current folder), so that no one file's place in the page
 * cache decides its figure. Each round runs every copy of every program once, in an
 * order shuffled anew, so that whatever the machine does meanwhile falls on all of
 * them alike. Each run is one posix_spawn and one waitpid, in the current folder, with
 * standard input and output on /dev/null; a run that does not exit with 0 ends the
 * benchmark.
 *
 * A round's figure for a program is the mean wall time of its copies divided by the
 * mean of the floor's copies in that round; a program's figure is the median of its
 * rounds', with a 95% bootstrap interval (the rounds resampled). Beside it: the median
 * round's wall time, and the minor page faults and peak RSS of one run of the program,
 * taken apart from the timed runs: under ptrace, from /proc at the run's exec and at
 * its exit. (wait4's rusage would not do: at exec the kernel keeps the high-water mark
 * of the memory the child leaves, which is the harness's own, and counts the faults it
 * took as the harness's copy.) With -t the rows are tab-separated, for a script. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxPrograms = 16, kMaxCopies = 16 };

struct program {
  const char* name;
  char** argv; /* argv[0] is replaced by each copy's path */
  char copies[kMaxCopies][256];
  double* round_mean; /* ns, per round: mean over the copies */
  double* ratio;      /* per round, against the floor */
  long faults;        /* minor faults of one run, from its exec to its exit */
  long peak_rss_kib;  /* its peak RSS */
};

static struct program programs[kMaxPrograms];
static int program_count;

static void Fail(const char* what, const char* detail) {
  fprintf(stderr, "harness: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
  exit(2);
}

static uint64_t random_state = 0x9E3779B97F4A7C15u;
static uint64_t Random(void) { /* xorshift64* */
  random_state ^= random_state >> 12;
  random_state ^= random_state << 25;
  random_state ^= random_state >> 27;
  return random_state * 2685821657736338717u;
}

static void WriteCopy(const char* from, const char* to) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail(strerror(errno), from);
  unlink(to);
  int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (out < 0) Fail(strerror(errno), to);
  char buffer[65536];
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0) {
    if (write(out, buffer, (size_t)n) != n) Fail("short write", to);
  }
  if (n < 0 || close(out) != 0) Fail(strerror(errno), to);
  close(in);
}

/* One run: its wall time in ns. */
static double RunOnce(struct program* p, int copy) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  p->argv[0] = p->copies[copy];
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child;
  int error = posix_spawn(&child, p->copies[copy], &actions, NULL, p->argv, environ);
  if (error != 0) Fail(strerror(error), p->copies[copy]);
  int status;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) Fail(strerror(errno), "waitpid");
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("a run did not exit with 0", p->name);
  return (double)(end.tv_sec - start.tv_sec) * 1e9 + (double)(end.tv_nsec - start.tv_nsec);
}

/* The minor faults so far of a stopped child (/proc/PID/stat, field 10). */
static long MinorFaults(pid_t child) {
  char path[64], line[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)child);
  FILE* file = fopen(path, "r");
  if (file == NULL || fgets(line, sizeof line, file) == NULL) Fail("cannot read", path);
  fclose(file);
  const char* field = strrchr(line, ')'); /* the name, field 2, may hold anything */
  long value = -1;
  if (field == NULL || sscanf(field + 2, "%*c %*d %*d %*d %*d %*d %*u %ld", &value) != 1) {
    Fail("cannot parse", path);
  }
  return value;
}

/* The peak RSS of a stopped child before its memory is gone (/proc/PID/status). */
static long PeakRss(pid_t child) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", (int)child);
  FILE* file = fopen(path, "r");
  if (file == NULL) Fail("cannot read", path);
  long value = -1;
  while (fgets(line, sizeof line, file) != NULL) {
    if (sscanf(line, "VmHWM: %ld kB", &value) == 1) break;
  }
  fclose(file);
  if (value < 0) Fail("no VmHWM in", path);
  return value;
}

/* One run of the program's first copy under ptrace, stopped at its exec and its exit:
 * its own minor faults and peak RSS. */
static void MeasureResources(struct program* p) {
  p->argv[0] = p->copies[0];
  const pid_t child = fork();
  if (child < 0) Fail(strerror(errno), "fork");
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    raise(SIGSTOP);
    execve(p->copies[0], p->argv, environ);
    _exit(127);
  }
  int status;
  long faults_at_exec = -1;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) Fail("no stop", p->name);
  ptrace(PTRACE_SETOPTIONS, child, NULL,
         (void*)(long)(PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ptrace(PTRACE_CONT, child, NULL, NULL);
  for (;;) {
    if (waitpid(child, &status, 0) != child) Fail(strerror(errno), "waitpid");
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int signal = WSTOPSIG(status);
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      faults_at_exec = MinorFaults(child);
      signal = 0;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      if (faults_at_exec < 0) Fail("no exec", p->name);
      p->faults = MinorFaults(child) - faults_at_exec;
      p->peak_rss_kib = PeakRss(child);
      signal = 0;
    }
    ptrace(PTRACE_CONT, child, NULL, (void*)(long)signal);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("a run did not exit with 0", p->name);
}

static int CompareDoubles(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double Median(const double* values, int n, double* scratch) {
  memcpy(scratch, values, (size_t)n * sizeof *values);
  qsort(scratch, (size_t)n, sizeof *scratch, CompareDoubles);
  return n % 2 ? scratch[n / 2] : (scratch[n / 2 - 1] + scratch[n / 2]) / 2;
}

int main(int argc, char** argv) {
  int rounds = 500, copies = 4, warmup = 20, resamples = 2000, tabs = 0;
  int k = 1;
  for (; k < argc && strcmp(argv[k], "--") != 0; ++k) {
    if (strcmp(argv[k], "-t") == 0) {
      tabs = 1;
      continue;
    }
    if (k + 1 >= argc) Fail("usage", "an option without its number");
    const int value = atoi(argv[k + 1]);
    if (strcmp(argv[k], "-r") == 0)
      rounds = value;
    else if (strcmp(argv[k], "-c") == 0)
      copies = value;
    else if (strcmp(argv[k], "-w") == 0)
      warmup = value;
    else if (strcmp(argv[k], "-b") == 0)
      resamples = value;
    else
      Fail("unknown option", argv[k]);
    ++k;
  }
  if (rounds < 1 || copies < 1 || copies > kMaxCopies || warmup < 0 || resamples < 1) {
    Fail("usage", "rounds, copies (1 to 16), warm-up rounds or resamples out of range");
  }
  /* The groups: each "--" starts one, NAME PATH ARG...; the argv array is cut there. */
  while (k < argc) {
    argv[k++] = NULL;
    if (k + 1 >= argc) Fail("usage", "a group wants NAME and PATH");
    if (program_count == kMaxPrograms) Fail("usage", "too many programs");
    struct program* p = &programs[program_count++];
    p->name = argv[k];
    const char* path = argv[k + 1];
    p->argv = &argv[k + 1];
    for (k += 2; k < argc && strcmp(argv[k], "--") != 0; ++k) {
    }
    mkdir("copies", 0755);
    for (int c = 0; c < copies; ++c) {
      snprintf(p->copies[c], sizeof p->copies[c], "copies/%s-%d", p->name, c);
      WriteCopy(path, p->copies[c]);
    }
    p->round_mean = calloc((size_t)rounds, sizeof(double));
    p->ratio = calloc((size_t)rounds, sizeof(double));
    if (!p->round_mean || !p->ratio) Fail("out of memory", NULL);
  }
  if (program_count < 2) Fail("usage", "a floor and at least one program");
  random_state ^= (uint64_t)getpid() << 32 ^ (uint64_t)time(NULL);

  const int runs = program_count * copies;
  int order[kMaxPrograms * kMaxCopies];
  for (int round = -warmup; round < rounds; ++round) {
    for (int r = 0; r < runs; ++r) order[r] = r;
    for (int r = runs - 1; r > 0; --r) { /* Fisher-Yates */
      const int s = (int)(Random() % (uint64_t)(r + 1));
      const int t = order[r];
      order[r] = order[s];
      order[s] = t;
    }
    double sum[kMaxPrograms] = {0};
    for (int r = 0; r < runs; ++r) {
      struct program* p = &programs[order[r] / copies];
      sum[order[r] / copies] += RunOnce(p, order[r] % copies);
    }
    if (round < 0) continue;
    for (int i = 0; i < program_count; ++i) programs[i].round_mean[round] = sum[i] / copies;
    for (int i = 0; i < program_count; ++i) {
      programs[i].ratio[round] = programs[i].round_mean[round] / programs[0].round_mean[round];
    }
  }

  for (int i = 0; i < program_count; ++i) MeasureResources(&programs[i]);

  double* scratch = malloc((size_t)rounds * sizeof(double));
  double* sample = malloc((size_t)rounds * sizeof(double));
  double* medians = malloc((size_t)resamples * sizeof(double));
  if (!scratch || !sample || !medians) Fail("out of memory", NULL);
  if (!tabs) {
    printf("%d rounds (after %d unmeasured), %d copies of each program, %d resamples\n", rounds,
           warmup, copies, resamples);
    printf("%-24s %8s %17s %10s %8s %8s\n", "program", "ratio", "95% interval", "wall us", "faults",
           "RSS KiB");
  }
  for (int i = 0; i < program_count; ++i) {
    struct program* p = &programs[i];
    const double ratio = Median(p->ratio, rounds, scratch);
    for (int b = 0; b < resamples; ++b) {
      for (int r = 0; r < rounds; ++r) sample[r] = p->ratio[Random() % (uint64_t)rounds];
      medians[b] = Median(sample, rounds, scratch);
    }
    qsort(medians, (size_t)resamples, sizeof *medians, CompareDoubles);
    const double low = medians[(int)(0.025 * (resamples - 1))];
    const double high = medians[(int)(0.975 * (resamples - 1))];
    const double wall_us = Median(p->round_mean, rounds, scratch) / 1000;
    if (tabs) {
      printf("%s\t%.4f\t%.4f\t%.4f\t%.0f\t%ld\t%ld\n", p->name, ratio, low, high, wall_us,
             p->faults, p->peak_rss_kib);
    } else {
      printf("%-24s %8.4f %8.4f-%-8.4f %10.0f %8ld %8ld\n", p->name, ratio, low, high, wall_us,
             p->faults, p->peak_rss_kib);
    }
  }
  return 0;
}
