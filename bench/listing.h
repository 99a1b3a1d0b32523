/* The listing both floors make: from the image positioned at the directory, 128
 * entries of 32 bytes; each of a user below 16 and extent 0 as its name, ".", its
 * type and CR LF, written to the listing in blocks of 256 bytes. 0, or 100 for a short
 * read, 101 for a failed write. */
#include <string.h>
#include <unistd.h>

static int WriteListing(int image, int log) {
  unsigned char entry[32];
  char block[256];
  int used = 0;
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
        if (write(log, block, 256) != 256) return 101;
        used = 0;
      }
      block[used++] = line[k];
    }
  }
  if (used > 0 && write(log, block, used) != used) return 101;
  return 0;
}
