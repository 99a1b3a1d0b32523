/* The least a program can do for the same listing: the same reads and writes, with
 * no checks beyond their counts, no report and no run-time support. The benchmark's
 * yardstick. */
#include <fcntl.h>
#include <unistd.h>

#include "listing.h"

int main(int argc, char** argv) {
  int log = open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  int image = open(argc > 1 ? argv[1] : "", O_RDONLY);
  lseek(image, 18432, SEEK_SET);
  int status = WriteListing(image, log);
  close(image);
  close(log);
  return status;
}
