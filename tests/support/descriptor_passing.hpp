// A descriptor handed to another process over a Unix socket: one byte of data with the
// descriptor beside it, as SCM_RIGHTS carries it. Header-only, so that the small helper
// programs take it without a library.
#pragma once

#include <sys/socket.h>

#include <cstring>

namespace imgdir::testing {

// The message's parts, set up once for sending and receiving alike.
struct DescriptorMessage {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};

  DescriptorMessage() {
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = room;
    message.msg_controllen = sizeof room;
  }
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

// Sends `fd` over `socket`; false when it could not be sent.
inline bool SendDescriptor(int socket, int fd) {
  DescriptorMessage m;
  m.byte = 'd';
  cmsghdr* header = CMSG_FIRSTHDR(&m.message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  return sendmsg(socket, &m.message, MSG_NOSIGNAL) == 1;
}

// The descriptor that arrives on `socket` (closed on exec here), or -1 when none did.
inline int ReceiveDescriptor(int socket) {
  DescriptorMessage m;
  if (recvmsg(socket, &m.message, MSG_CMSG_CLOEXEC) != 1) return -1;
  const cmsghdr* header = CMSG_FIRSTHDR(&m.message);
  if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
      header->cmsg_len != CMSG_LEN(sizeof(int))) {
    return -1;
  }
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return fd;
}

}  // namespace imgdir::testing
