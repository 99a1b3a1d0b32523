// Hands a pidfd of its own process to whoever listens on a Unix socket, then becomes
// the command. The console tests start the tool through it in a terminal's shell, which
// is the tool's parent: the pidfd lets them hold the tool all the same, and a signal
// sent through it reaches that process or none, even once its number is used again.
//
// Usage: pidfd_exec SOCKET COMMAND [ARGUMENT...]
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/descriptor_passing.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: pidfd_exec SOCKET COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(argv[1]);
  if (length >= sizeof address.sun_path) {
    std::fprintf(stderr, "pidfd_exec: socket path too long: %s\n", argv[1]);
    return 2;
  }
  std::memcpy(address.sun_path, argv[1], length + 1);

  // pidfd_open gives a descriptor that is closed on exec; the one that arrives is the
  // listener's own.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
  if (pidfd < 0) {
    std::perror("pidfd_exec: pidfd_open");
    return 126;
  }
  const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0 ||
      connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::perror("pidfd_exec: connect");
    return 126;
  }
  if (!imgdir::testing::SendDescriptor(connection, pidfd)) {
    std::perror("pidfd_exec: sendmsg");
    return 126;
  }
  close(connection);
  close(pidfd);
  execvp(argv[2], argv + 2);
  std::fprintf(stderr, "pidfd_exec: %s: %s\n", argv[2], std::strerror(errno));
  return 127;
}
