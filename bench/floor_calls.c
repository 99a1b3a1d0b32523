/* The floor (minimal.c) with the system calls that the tool makes beyond it where an
 * older log.txt lies in a folder of the user's own: the look at the standard handles,
 * the fault handlers and their stack, the look at log.txt and the image (the image
 * must not be the listing) and at the folder, and the listing's and the image's checks
 * and locks. The gap between it and the floor is what those calls cost; the rest of
 * the tool's gap is its own work. */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "listing.h"

static char alternate_stack[65536];
static void OnSignal(int number) {
  (void)number;
}

int main(int argc, char** argv) {
  struct pollfd handles[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  poll(handles, 3, 0);
  stack_t alternate = {.ss_sp = alternate_stack, .ss_size = sizeof alternate_stack};
  sigaltstack(&alternate, 0);
  struct sigaction action = {.sa_handler = OnSignal, .sa_flags = SA_ONSTACK};
  const int faults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
  for (int k = 0; k < 4; ++k) sigaction(faults[k], &action, 0);
  struct sigaction ignore = {.sa_handler = SIG_IGN};
  sigaction(SIGPIPE, &ignore, 0);
  sigaction(SIGXFSZ, &ignore, 0);
  struct stat info;
  lstat("log.txt", &info);
  stat(argc > 1 ? argv[1] : "", &info);
  stat(".", &info);
  int log =
      open("log.txt", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  fstat(log, &info);
  flock(log, LOCK_EX | LOCK_NB);
  if (ftruncate(log, 0) != 0) return 1;
  int image = open(argc > 1 ? argv[1] : "", O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  fstat(image, &info);
  flock(image, LOCK_SH | LOCK_NB);
  lseek(image, 18432, SEEK_SET);
  const int status = WriteListing(image, log);
  close(image);
  close(log);
  _exit(status);
}
