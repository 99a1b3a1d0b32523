// Processor faults in a child process: the report and the exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/platform.hpp"
#include "runtime/run_time_errors.hpp"
#include "runtime/startup.hpp"
#include "support/run_harness.hpp"

namespace imgdir {
namespace {

volatile int* volatile g_nowhere = nullptr;
volatile int g_zero = 0;
volatile int g_sink = 7;

void TouchesNothing() {
  *g_nowhere = 1;
}
void DividesByZero() {
  g_sink = 1000 / g_zero + g_sink;
}
volatile bool g_deeper = true;
int Recurse(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  return (g_deeper ? Recurse(depth + 1) : 0) + pad[0];
}
void OverflowsTheStack() {
  g_sink = Recurse(0);
}

struct ChildRun {
  int status = -1;
  std::string output;
};

// Runs `routine` as the tool's main routine in a child on the real platform.
ChildRun RunInChild(void (*routine)()) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    platform::Install(platform::Native());
    char name[] = "imgdir";
    char* argv[] = {name, nullptr};
    runtime::StartUp(1, argv);
    runtime::RunOutermost(routine);
    _exit(0);  // not reached: the routine faults
  }
  close(pipe_ends[1]);
  ChildRun run;
  char buffer[512];
  ssize_t n;
  while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, n);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return run;
}

TEST(ProcessorFaults, EndWithTheReportAndTheirCode) {
  struct Case {
    const char* what;
    void (*routine)();
    int status;
    std::size_t frame_lines;
  };
  const Case cases[] = {
      {"access violation", &TouchesNothing, 216, 1},
      {"integer division by zero", &DividesByZero, 200, 1},
      {"stack overflow", &OverflowsTheStack, 202, 9},
  };
  for (const Case& c : cases) {
    const ChildRun run = RunInChild(c.routine);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(testing::ReportProblem(run.output, c.status, c.frame_lines), "") << c.what << "\n"
                                                                               << run.output;
  }
}

// The signals of a processor fault sent by another process (kill) or by the program
// itself (raise) are no fault: they end the run as any ending signal does, without a
// report.
template <int kSignal>
void SignalledFrom() {
  kill(getpid(), kSignal);
}
template <int kSignal>
void Raises() {
  raise(kSignal);
}

TEST(ProcessorFaults, FaultSignalsSentFromOutsideEndAsTheSignal) {
  struct Case {
    const char* what;
    void (*routine)();
    int signal_number;
  };
  const Case cases[] = {
      {"kill SEGV", &SignalledFrom<SIGSEGV>, SIGSEGV}, {"kill BUS", &SignalledFrom<SIGBUS>, SIGBUS},
      {"kill FPE", &SignalledFrom<SIGFPE>, SIGFPE},    {"kill ILL", &SignalledFrom<SIGILL>, SIGILL},
      {"raise SEGV", &Raises<SIGSEGV>, SIGSEGV},
  };
  for (const Case& c : cases) {
    const ChildRun run = RunInChild(c.routine);
    EXPECT_EQ(run.status, 1000 + c.signal_number) << c.what;
    EXPECT_EQ(run.output, "") << c.what;
  }
}

// A routine whose frame reaches past the end of the stack in one step, as one with a
// large frame does, meets the end with a touch just above the stack pointer, not below
// it: that is a stack overflow too.
#if defined(__x86_64__)
void OverflowsAtTheStackPointer() {
  rlimit limit{};
  getrlimit(RLIMIT_STACK, &limit);
  limit.rlim_cur = 8 << 20;  // the stack may not grow as far as the touch
  setrlimit(RLIMIT_STACK, &limit);
  asm volatile("sub $0x4000000, %%rsp\n\tmovq $0, 16(%%rsp)\n\tadd $0x4000000, %%rsp" ::: "memory");
}
#endif

TEST(ProcessorFaults, StackOverflowMetJustAboveTheStackPointer) {
#if defined(__x86_64__)
  const ChildRun run = RunInChild(&OverflowsAtTheStackPointer);
  EXPECT_EQ(run.status, 202);
  const auto lines = testing::ReportLines(run.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(testing::ReportLocation(lines[0], runtime::rte::kStackOverflow), "") << lines[0];
#else
  GTEST_SKIP() << "moves the stack pointer with x86-64 instructions";
#endif
}

}  // namespace
}  // namespace imgdir
