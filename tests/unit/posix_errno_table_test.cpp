// errno values as Windows errors, and the run-time errors they end as; then the real
// calls that give each group of rows, with the errno and the call kept beside the code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/posix/errno_table.hpp"
#include "runtime/byte_file.hpp"
#include "runtime/io_result.hpp"
#include "runtime/text_file.hpp"

namespace imgdir::platform::posix {
namespace {

// The errno table and the I/O-result table are checked in sequence, and several causes merge along
// the way. For example, ENOSPC and EDQUOT both give 112, which ends as 101. EIO and EHOSTDOWN both
// give 31, which ends as 162. The last row checks that errno 0 gives Windows error 0 and result 0.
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

// A folder of its own for each test, and the descriptors a row leaves open.
class RealCalls : public ::testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in place, so the writable buffer from data() receives the
  // folder's real name. Each test starts with an empty "file" and an empty "folder".
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "imgdir-errno-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ASSERT_TRUE(MakeFile("file"));
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  }
  // Descriptors are closed first. Then every name any row may create is unlinked, and names that
  // were never made simply fail to unlink. The rmdir of the test's own folder succeeds only once
  // everything inside it is gone.
  void TearDown() override {
    CloseAll();
    for (const char* name : {"file", "loop", "link", "fifo", "listing"}) unlink(Path(name).c_str());
    rmdir(Path("folder").c_str());
    rmdir(folder_.c_str());
  }

  // Each row calls this afterwards, so a descriptor or a held lock from one row (such as the first
  // writer in the flock rows) never carries into the next.
  void CloseAll() {
    for (const int fd : open_) close(fd);
    open_.clear();
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  bool MakeFile(const char* name) const {
    const int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    return fd >= 0 && close(fd) == 0;
  }
  // This is an open that should succeed. Its handle is recorded as a descriptor so CloseAll
  // releases it.
  Handle Opened(const std::string& path, OpenMode mode) {
    Failure failure;
    const Handle handle = Native().Open(path.data(), path.size(), mode, failure);
    EXPECT_NE(handle, kNoHandle) << path << ": " << failure.call << " " << failure.raw;
    if (handle != kNoHandle) open_.push_back(static_cast<int>(handle));
    return handle;
  }
  // This records a descriptor the test opened directly, not through the platform, and hands it
  // back as a Handle for the platform's calls.
  Handle Kept(int fd) {
    open_.push_back(fd);
    return fd;
  }
  // This is an open that should fail. A handle returned anyway is still recorded for CloseAll,
  // while the row's EXPECT_FALSE reports the unexpected success.
  Handle OpenFailure(const std::string& path, OpenMode mode, Failure& failure) {
    const Handle handle = Native().Open(path.data(), path.size(), mode, failure);
    if (handle != kNoHandle) open_.push_back(static_cast<int>(handle));
    return handle;
  }

 private:
  std::string folder_;
  std::vector<int> open_;
};

// Each group of the table's rows, given by a real call: the call that failed and the
// errno it gave are kept beside the Windows error, and the run-time error follows.
TEST_F(RealCalls, EachGivesItsCallErrnoAndCode) {
  constexpr auto kRead = OpenMode::OpenForReading;
  constexpr auto kCreate = OpenMode::CreateForWriting;
  Platform& os = Native();
  char bytes[16] = {};
  std::uint32_t done = 0;
  // Each row's lambda makes one failing call and returns that call's success. The remaining fields
  // are the call name, errno, Windows code and result expected in the Failure. A raw of 0 means
  // the row expects no errno to be kept.
  struct Row {
    const char* what;
    std::function<bool(Failure&)> fail;  // makes the failing call; its result
    const char* call;
    int raw;
    std::uint32_t code;
    std::uint16_t result;
  };
  const Row rows[] = {
      {"a missing file",
       [&](Failure& f) { return OpenFailure(Path("missing"), kRead, f) != kNoHandle; }, "open",
       ENOENT, 2, 2},
      {"a missing folder on the path",
       [&](Failure& f) { return OpenFailure(Path("none/x"), kRead, f) != kNoHandle; }, "open",
       ENOENT, 3, 3},
      {"a file taken for a folder",
       [&](Failure& f) { return OpenFailure(Path("file/x"), kRead, f) != kNoHandle; }, "open",
       ENOTDIR, 3, 3},
      {"a folder opened for reading",
       [&](Failure& f) { return OpenFailure(Path("folder"), kRead, f) != kNoHandle; }, "open",
       EISDIR, 5, 5},
      {"a folder created as a file",
       [&](Failure& f) { return OpenFailure(Path("folder"), kCreate, f) != kNoHandle; }, "open",
       EISDIR, 5, 5},
      {"a read of a folder",
       [&](Failure& f) {
         // The folder is opened directly with O_DIRECTORY because the platform's own Open refuses
         // folders, as the row above shows with EISDIR.
         const Handle folder = Kept(open(Path("folder").c_str(), O_RDONLY | O_DIRECTORY));
         return os.Read(folder, bytes, sizeof bytes, done, f);
       },
       "read", EISDIR, 5, 5},
      {"a second writer",
       [&](Failure& f) {
         // The first writer stays open and holds the file, so the second open fails at flock with
         // EWOULDBLOCK, which gives 32 and then 5.
         Opened(Path("file"), kCreate);
         return OpenFailure(Path("file"), kCreate, f) != kNoHandle;
       },
       "flock", EWOULDBLOCK, 32, 5},
      {"a reader beside a writer",
       [&](Failure& f) {
         Opened(Path("file"), kCreate);
         return OpenFailure(Path("file"), kRead, f) != kNoHandle;
       },
       "flock", EWOULDBLOCK, 32, 5},
      {"a write to a full device",
       [&](Failure& f) {
         // /dev/full refuses every write with ENOSPC, standing in for a full disk.
         return os.Write(Kept(open("/dev/full", O_WRONLY | O_CLOEXEC)), "x", 1, done, f);
       },
       "write", ENOSPC, 112, 101},
      {"a symbolic link created as a file",
       [&](Failure& f) {
         // Creating through a symbolic link expects code 5 here, although the table gives 1921 for
         // ELOOP, as the loop-of-links row shows.
         EXPECT_EQ(symlink("file", Path("link").c_str()), 0) << std::strerror(errno);
         return OpenFailure(Path("link"), kCreate, f) != kNoHandle;
       },
       "open", ELOOP, 5, 5},
      {"a device created as a file",
       [&](Failure& f) { return OpenFailure("/dev/full", kCreate, f) != kNoHandle; }, "fstat", 0, 5,
       5},
      {"a file grown beyond the size limit",
       [&](Failure& f) {
         // The soft file-size limit is lowered to 1024 so that growing the file to 4096 fails with
         // EFBIG. SIGXFSZ is ignored, since its default action would end the process. Both the
         // limit and the handler are restored before returning, so later rows and tests run with
         // the old limit.
         const Handle file = Opened(Path("file"), kCreate);
         rlimit before{};
         getrlimit(RLIMIT_FSIZE, &before);
         rlimit small = before;
         small.rlim_cur = 1024;
         struct sigaction ignore {};
         struct sigaction was {};
         ignore.sa_handler = SIG_IGN;
         sigaction(SIGXFSZ, &ignore, &was);
         setrlimit(RLIMIT_FSIZE, &small);
         const bool ok = os.Truncate(file, 4096, f);
         setrlimit(RLIMIT_FSIZE, &before);
         sigaction(SIGXFSZ, &was, nullptr);
         return ok;
       },
       "ftruncate", EFBIG, 223, 223},
      {"a name longer than the system takes",
       [&](Failure& f) { return OpenFailure(Path(std::string(300, 'n')), kRead, f) != kNoHandle; },
       "open", ENAMETOOLONG, 206, 206},
      {"a path longer than any path",
       [&](Failure& f) { return OpenFailure(std::string(5000, 'p'), kRead, f) != kNoHandle; },
       "open", ENAMETOOLONG, 206, 206},
      {"a loop of links",
       [&](Failure& f) {
         // The link names itself, so following it can never end and the open fails with ELOOP.
         EXPECT_EQ(symlink("loop", Path("loop").c_str()), 0) << std::strerror(errno);
         return OpenFailure(Path("loop"), kRead, f) != kNoHandle;
       },
       "open", ELOOP, 1921, 1921},
      {"a zero byte in the name",
       [&](Failure& f) { return OpenFailure(std::string("a\0b", 3), kRead, f) != kNoHandle; },
       "open", 0, 123, 123},
      {"a read from a file open for writing",
       [&](Failure& f) {
         // The descriptor is write-only, so reading from it gives EBADF.
         return os.Read(Opened(Path("file"), kCreate), bytes, sizeof bytes, done, f);
       },
       "read", EBADF, 6, 6},
      {"a close of a closed handle",
       [&](Failure& f) {
         // The descriptor is already closed when the platform closes it again. It is not kept, so
         // CloseAll never closes a number that may have been reused.
         const int fd = open(Path("file").c_str(), O_RDONLY);
         close(fd);
         return os.Close(fd, f);
       },
       "close", EBADF, 6, 6},
      {"a seek on a pipe",
       [&](Failure& f) {
         int ends[2];
         // If pipe itself fails, the lambda returns true, so the row fails instead of passing
         // unchecked.
         if (pipe(ends) != 0) return true;
         Kept(ends[1]);
         return os.Seek(Kept(ends[0]), 0, f);
       },
       "lseek", ESPIPE, 132, 132},
      {"a write to a pipe with no reader",
       [&](Failure& f) {
         int ends[2];
         if (pipe(ends) != 0) return true;
         // With the read end closed, the write has no reader. SIGPIPE is ignored so the write
         // returns EPIPE rather than ending the process, and the old handler is restored
         // afterwards.
         close(ends[0]);
         struct sigaction ignore {};
         struct sigaction before {};
         ignore.sa_handler = SIG_IGN;
         sigaction(SIGPIPE, &ignore, &before);
         const bool ok = os.Write(Kept(ends[1]), "x", 1, done, f);
         sigaction(SIGPIPE, &before, nullptr);
         return ok;
       },
       "write", EPIPE, 232, 232},
      {"a named pipe with no reader",
       [&](Failure& f) {
         // No process has the named pipe open for reading, so the create is expected to fail with
         // ENXIO.
         mkfifo(Path("fifo").c_str(), 0600);
         return OpenFailure(Path("fifo"), kCreate, f) != kNoHandle;
       },
       "open", ENXIO, 55, 55},
      {"a seek before the start",
       [&](Failure& f) { return os.Seek(Opened(Path("file"), kRead), -1, f); }, "lseek", EINVAL, 87,
       87},
  };
  // Each row gets a fresh Failure, and everything it opened is closed before the next row runs.
  for (const Row& row : rows) {
    Failure failure;
    EXPECT_FALSE(row.fail(failure)) << row.what;
    EXPECT_STREQ(failure.call, row.call) << row.what;
    EXPECT_EQ(failure.raw, row.raw) << row.what << ": " << failure.raw;
    EXPECT_EQ(failure.code, row.code) << row.what;
    EXPECT_EQ(runtime::IoResultForWindowsError(failure.code), row.result) << row.what;
    CloseAll();
  }
}

// The run-time keeps the platform's failure beside the result it gives: a result that
// merges causes (101) still shows which one it was.
TEST_F(RealCalls, TheRunTimeKeepsTheFailureBesideItsResult) {
  // With the native platform installed, the run-time's file calls reach the real system.
  Install(Native());

  runtime::g_io_result = 0;
  runtime::ByteFile image;
  runtime::ShortText name;
  // The path is copied into the ShortText one character at a time.
  for (const char c : Path("missing")) name.Append(c);
  runtime::OpenByteFile(image, name);
  // The result is the Windows code, while g_last_failure also keeps the errno and the name of the
  // call that gave it.
  EXPECT_EQ(runtime::g_io_result, 2);
  EXPECT_EQ(runtime::g_last_failure.code, 2U);
  EXPECT_EQ(runtime::g_last_failure.raw, ENOENT);
  EXPECT_STREQ(runtime::g_last_failure.call, "open");

  // The listing's writes go to a full device in the place of its file.
  runtime::g_io_result = 0;
  runtime::TextFile listing;
  runtime::CreateText(listing, Path("listing").c_str());
  ASSERT_EQ(runtime::g_io_result, 0);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  // dup2 puts /dev/full behind the listing's descriptor number, so the run-time keeps the same
  // handle but its writes now meet ENOSPC. Closing full then drops the spare descriptor.
  dup2(full, static_cast<int>(listing.handle));
  close(full);
  runtime::WriteText(listing, "A.COM");
  runtime::EndLine(listing);
  runtime::CloseText(listing);
  // The result 101 merges several causes, and the kept failure is what shows it was ENOSPC from a
  // write.
  EXPECT_EQ(runtime::g_io_result, runtime::rte::kShortWrite);
  EXPECT_EQ(runtime::g_last_failure.code, 112U);
  EXPECT_EQ(runtime::g_last_failure.raw, ENOSPC);
  EXPECT_STREQ(runtime::g_last_failure.call, "write");

  // A short read has no failure behind it.
  runtime::g_io_result = 0;
  name.Clear();
  for (const char c : Path("file")) name.Append(c);
  runtime::OpenByteFile(image, name);
  char entry[32];
  // SetUp left "file" empty, so this 32-byte read moves nothing: the result is 100 with no
  // platform failure kept.
  runtime::ReadBlock(image, entry, sizeof entry);
  EXPECT_EQ(runtime::g_io_result, runtime::rte::kShortRead);
  EXPECT_EQ(runtime::g_last_failure.code, 0U);
  EXPECT_STREQ(runtime::g_last_failure.call, "");
  // The result is cleared before the close and again after it, so no result is left behind for
  // later tests.
  runtime::g_io_result = 0;
  runtime::CloseByteFile(image);
  runtime::g_io_result = 0;
}

}  // namespace
}  // namespace imgdir::platform::posix
