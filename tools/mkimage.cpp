// Writes one of the project's disk images: `mkimage sample|full|empty OUT`.
#include <cstdio>
#include <cstring>

#include "support/image_builder.hpp"

int main(int argc, char** argv) {
  using namespace imgdir::testing;
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkimage sample|full|empty OUT\n");
    return 2;
  }
  ImageBuilder image;
  if (std::strcmp(argv[1], "sample") == 0) {
    image = SampleImage();
  } else if (std::strcmp(argv[1], "full") == 0) {
    image = FullImage();
  } else if (std::strcmp(argv[1], "empty") != 0) {
    std::fprintf(stderr, "mkimage: unknown image '%s'\n", argv[1]);
    return 2;
  }
  if (!image.WriteTo(argv[2])) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
