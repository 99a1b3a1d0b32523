/* The least a program can do for the same listing: the same reads and writes, with
 * no checks, no report and no run-time support. The benchmark's yardstick. */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  unsigned char entry[32];
  char block[256];
  int used = 0;
  int log = open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  int image = open(argc > 1 ? argv[1] : "", O_RDONLY);
  lseek(image, 18432, SEEK_SET);
  for (int j = 0; j < 128; ++j) {
    if (read(image, entry, 32) != 32) return 100;
    if (entry[0] >= 16 || entry[12] != 0) continue;
    char line[14];
    memcpy(line, entry + 1, 8);
    line[8] = '.';
    memcpy(line + 9, entry + 9, 3);
    line[12] = '\r';
    line[13] = '\n';
    for (int k = 0; k < 14; ++k) {
      if (used == 256) {
        write(log, block, 256);
        used = 0;
      }
      block[used++] = line[k];
    }
  }
  if (used > 0) write(log, block, used);
  close(image);
  close(log);
  return 0;
}
