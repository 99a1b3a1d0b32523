// Writes one of the project's disk images, the listing the tool writes for the sample
// image, or the exception rows (one "0xCODE ERROR" line each, for the Windows suite):
// `mkimage sample|full|empty|sample-listing|exception-rows OUT`.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/exception_rows.hpp"
#include "support/image_builder.hpp"

namespace {

bool WriteText(const char* path, const std::string& text) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace imgdir::testing;
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkimage sample|full|empty|sample-listing|exception-rows OUT\n");
    return 2;
  }
  ImageBuilder image;
  bool written = false;
  if (std::strcmp(argv[1], "sample-listing") == 0) {
    written = WriteText(argv[2], SampleListing());
  } else if (std::strcmp(argv[1], "exception-rows") == 0) {
    std::string rows;
    for (const auto& [code, error] : kExceptionRows) {
      char line[32];
      std::snprintf(line, sizeof line, "0x%08X %u\n", static_cast<unsigned>(code),
                    static_cast<unsigned>(error));
      rows += line;
    }
    written = WriteText(argv[2], rows);
  } else {
    if (std::strcmp(argv[1], "sample") == 0) {
      image = SampleImage();
    } else if (std::strcmp(argv[1], "full") == 0) {
      image = FullImage();
    } else if (std::strcmp(argv[1], "empty") != 0) {
      std::fprintf(stderr, "mkimage: unknown image '%s'\n", argv[1]);
      return 2;
    }
    written = image.WriteTo(argv[2]);
  }
  if (!written) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
