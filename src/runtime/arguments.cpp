#include "runtime/arguments.hpp"

#include <cstring>

namespace imgdir::runtime {

namespace {
int g_count = 0;
char** g_words = nullptr;
}  // namespace

void BuildArgumentList(int argc, char** argv) {
  g_count = argc;
  g_words = argv;
}

std::int32_t ArgumentCount() {
  return g_count;
}

void FetchArgument(std::int32_t n, ShortText& text) {
  text.Clear();
  if (n < 0 || n >= g_count || g_words == nullptr) return;
  text.Assign(g_words[n], std::strlen(g_words[n]));
}

void ReleaseArgumentList() {
  g_count = 0;
  g_words = nullptr;
}

}  // namespace imgdir::runtime
