// A test program for the reports of a 32-bit program that Windows has loaded away from
// its preferred base: it writes a copy of a 32-bit program as though linked for another
// base, as a rebasing tool does. Every address that the program's base relocations
// name is moved by the difference, and the header names the new base.
//
//   rebase_copy PROGRAM.exe COPY.exe BASE
//
// Wine loads a program at its preferred base whenever that is free, so the tests make
// a copy whose base Wine never uses (one below 0x00110000, which Wine keeps free):
// Wine then loads the copy elsewhere and applies the relocations itself, as Windows does
// under ASLR. The code of the copy is the program's own, byte for byte, once loaded.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, const char* detail = "") {
  std::fprintf(stderr, "rebase_copy: %s%s\n", what, detail);
  std::exit(2);
}

std::vector<unsigned char> g_file;

template <typename T>
T* At(std::size_t offset) {
  if (offset > g_file.size() || g_file.size() - offset < sizeof(T)) Fail("a truncated program");
  return reinterpret_cast<T*>(g_file.data() + offset);
}

// The file offset of an address relative to the image.
std::size_t FileOffset(const IMAGE_NT_HEADERS32& nt, std::size_t sections, DWORD rva) {
  for (WORD k = 0; k < nt.FileHeader.NumberOfSections; ++k) {
    const auto* section = At<IMAGE_SECTION_HEADER>(sections + k * sizeof(IMAGE_SECTION_HEADER));
    const DWORD size = section->SizeOfRawData;
    if (rva >= section->VirtualAddress && rva - section->VirtualAddress < size) {
      return section->PointerToRawData + (rva - section->VirtualAddress);
    }
  }
  Fail("a relocation outside the file's sections");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Fail("usage: rebase_copy PROGRAM.exe COPY.exe BASE");
  FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) Fail("cannot read ", argv[1]);
  for (int c; (c = std::fgetc(in)) != EOF;) g_file.push_back(static_cast<unsigned char>(c));
  std::fclose(in);
  const auto base = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0));

  const auto* dos = At<IMAGE_DOS_HEADER>(0);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) Fail("no program: ", argv[1]);
  auto* nt = At<IMAGE_NT_HEADERS32>(static_cast<std::size_t>(dos->e_lfanew));
  if (nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    Fail("no 32-bit program: ", argv[1]);
  }
  const std::size_t sections = static_cast<std::size_t>(dos->e_lfanew) +
                               offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                               nt->FileHeader.SizeOfOptionalHeader;
  const IMAGE_DATA_DIRECTORY relocations =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
  if (relocations.Size == 0) Fail("the program has no base relocations");
  const DWORD delta = base - nt->OptionalHeader.ImageBase;

  std::size_t moved = 0;
  for (DWORD done = 0; done < relocations.Size;) {
    const auto* block =
        At<IMAGE_BASE_RELOCATION>(FileOffset(*nt, sections, relocations.VirtualAddress + done));
    if (block->SizeOfBlock < sizeof(IMAGE_BASE_RELOCATION)) Fail("a malformed relocation block");
    const std::size_t entries = (block->SizeOfBlock - sizeof(IMAGE_BASE_RELOCATION)) / sizeof(WORD);
    const auto* entry = reinterpret_cast<const WORD*>(block + 1);
    for (std::size_t k = 0; k < entries; ++k) {
      const int type = entry[k] >> 12;
      if (type == IMAGE_REL_BASED_ABSOLUTE) continue;  // padding
      if (type != IMAGE_REL_BASED_HIGHLOW) Fail("a relocation of a kind other than HIGHLOW");
      auto* word = At<DWORD>(FileOffset(*nt, sections, block->VirtualAddress + (entry[k] & 0xFFF)));
      *word += delta;
      ++moved;
    }
    done += block->SizeOfBlock;
  }
  nt->OptionalHeader.ImageBase = base;

  FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr || std::fwrite(g_file.data(), 1, g_file.size(), out) != g_file.size() ||
      std::fclose(out) != 0) {
    Fail("cannot write ", argv[2]);
  }
  std::printf("rebase_copy: %s at 0x%08lX, %zu addresses moved\n", argv[2],
              static_cast<unsigned long>(base), moved);
  return 0;
}
