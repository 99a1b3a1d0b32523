// Runs a fuzz target once over every file of its corpus folders: the program that the
// ordinary test suite builds from the targets where libFuzzer is not used.
//
//   fuzz_replay NAME PATH...   NAME a target (fuzz/NAME_fuzz.cpp), each PATH a file or a
//                              folder of files
//   fuzz_replay --write-seed line_editor OUT [SETTING...] KEY...
//                              writes an input of the line-editor target from key
//                              names (line_editor_seed.cpp; without OUT it lists them)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "line_editor_seed.hpp"

// Each target's entry points, renamed after it by the build (fuzz/CMakeLists.txt).
#define IMGDIR_REPLAY_TARGET(name)                                                      \
  extern "C" int ReplayTestOneInput_##name(const std::uint8_t* data, std::size_t size); \
  extern "C" [[gnu::weak]] int ReplayInitialize_##name(int* argc, char*** argv);
#include "replay_targets.inc"
#undef IMGDIR_REPLAY_TARGET

namespace {

struct Target {
  const char* name;
  int (*test_one_input)(const std::uint8_t* data, std::size_t size);
  int (*initialize)(int* argc, char*** argv);  // null where the target has none
};

#define IMGDIR_REPLAY_TARGET(name) {#name, ReplayTestOneInput_##name, ReplayInitialize_##name},
constexpr Target kTargets[] = {
#include "replay_targets.inc"
};
#undef IMGDIR_REPLAY_TARGET

const Target* FindTarget(const char* name) {
  for (const Target& target : kTargets) {
    if (std::strcmp(target.name, name) == 0) return &target;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--write-seed") == 0) {
    if (argc > 2 && std::strcmp(argv[2], "line_editor") == 0) {
      return imgdir::fuzz::WriteLineEditorSeed(argc - 3, argv + 3);
    }
    std::fprintf(stderr, "usage: fuzz_replay --write-seed line_editor OUT [SETTING...] KEY...\n");
    return 2;
  }
  const Target* target = argc > 1 ? FindTarget(argv[1]) : nullptr;
  if (target == nullptr) {
    std::fprintf(stderr, "usage: fuzz_replay TARGET PATH...; the targets:");
    for (const Target& known : kTargets) std::fprintf(stderr, " %s", known.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  // The target sees the corpus paths as its arguments, as under libFuzzer.
  argv[1] = argv[0];
  --argc;
  ++argv;
  if (target->initialize != nullptr) target->initialize(&argc, &argv);
  std::vector<std::filesystem::path> inputs;
  for (int k = 1; k < argc; ++k) {
    const std::filesystem::path path(argv[k]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else {
      inputs.push_back(path);
    }
  }
  // A replay over nothing would pass whatever the target did.
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 2;
  }
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 2;
    }
    target->test_one_input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replayed %zu inputs with %s\n", inputs.size(), target->name);
  return 0;
}
