// errno values as Windows errors, and the run-time errors they end as.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/posix/errno_table.hpp"
#include "runtime/io_result.hpp"

namespace imgdir::platform::posix {
namespace {

TEST(ErrnoTable, EachCauseGivesTheWindowsErrorAndResult) {
  struct Row {
    int error_number;
    std::uint32_t windows;
    std::uint16_t result;
  };
  const Row rows[] = {
      {ENOENT, 2, 2},     {ENOTDIR, 3, 3},    {EACCES, 5, 5},           {EPERM, 5, 5},
      {EISDIR, 5, 5},     {EROFS, 5, 5},      {EWOULDBLOCK, 32, 5},     {ETXTBSY, 32, 5},
      {ENOSPC, 112, 101}, {EDQUOT, 112, 101}, {EFBIG, 223, 223},        {EOVERFLOW, 223, 223},
      {EMFILE, 4, 4},     {ENFILE, 4, 4},     {ENAMETOOLONG, 206, 206}, {ELOOP, 1921, 1921},
      {EBADF, 6, 6},      {ESPIPE, 132, 132}, {EPIPE, 232, 232},        {EIO, 31, 162},
      {ENXIO, 55, 55},    {ENODEV, 55, 55},   {ENOMEM, 8, 8},           {ENOLCK, 33, 33},
      {EBUSY, 170, 170},  {EEXIST, 80, 80},   {EOPNOTSUPP, 50, 50},     {EINTR, 995, 995},
      {EFAULT, 998, 998}, {EINVAL, 87, 87},   {EDESTADDRREQ, 87, 87},   {EHOSTDOWN, 31, 162},
      {0, 0, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(WindowsErrorForErrno(row.error_number), row.windows) << row.error_number;
    EXPECT_EQ(runtime::IoResultForWindowsError(row.windows), row.result) << row.error_number;
  }
}

}  // namespace
}  // namespace imgdir::platform::posix
