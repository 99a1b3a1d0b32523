#include "catalogue/catalogue_run.hpp"

#include <string_view>

#include "platform/platform.hpp"
#include "runtime/arguments.hpp"
#include "runtime/checked_arithmetic.hpp"
#include "runtime/error_stop.hpp"
#include "runtime/io_result.hpp"
#include "runtime/std_streams.hpp"

namespace imgdir::catalogue {

using runtime::IoCheck;

runtime::TextFile g_listing;
runtime::ByteFile g_image;
runtime::ShortText g_image_path;
std::int64_t g_directory_offset = 0;
DirectoryEntry g_entry{};
runtime::ShortText g_name_text;
std::uint16_t g_entry_index = 0;
std::uint16_t g_byte_index = 0;

void UnquoteTypedPath(runtime::ShortText& path, bool name_may_hold_quote) {
  const std::string_view text = path.View();
  if (name_may_hold_quote || path.overlong || text.size() < 2 || text.front() != '"' ||
      text.back() != '"') {
    return;
  }
  path.Assign(text.data() + 1, text.size() - 2);
}

IMGDIR_RUN_PATH [[gnu::noinline]] void CatalogueRun() {
  IMGDIR_FRAME_RECORD();
  // An image that is the listing file itself, by that name or by another, is refused
  // before the listing is emptied, and both stay as they are. The whole argument is
  // looked at: a path too long to be opened as the image names the listing all the
  // same.
  runtime::FetchArgument(1, g_image_path);
  runtime::RefuseSameFile(runtime::WholeArgument(1), "log.txt");
  IoCheck();

  // The listing is created, or an earlier one held as it is, until the image is known.
  runtime::HoldText(g_listing, "log.txt");
  IoCheck();
  runtime::KeepLinesWhole(g_listing);

  // The directory area starts after the reserved tracks.
  std::uint32_t product = 0;
  if (!runtime::MultiplyWithoutOverflow(SECTOR, SECTORBYTE, product)) runtime::OverflowStop();
  if (!runtime::MultiplyWithoutOverflow(product, UNUSEDSECTOR, product)) runtime::OverflowStop();
  g_directory_offset = product;

  if (g_image_path.Empty()) {
    runtime::WriteText(runtime::g_output, "Filename:");
    IoCheck();
    runtime::EndWrite(runtime::g_output);
    IoCheck();
    runtime::ReadShortText(runtime::g_input, g_image_path, runtime::kShortTextMax);
    IoCheck();
    runtime::EndReadLine(runtime::g_input);
    IoCheck();
    UnquoteTypedPath(g_image_path, platform::InstalledPlatform().NameMayHoldQuote());
    // A line cut short names no file that the open would take, but it may name the
    // listing all the same: what it names cannot be told, so the listing is left as it
    // was (the open then refuses the path).
    if (g_image_path.overlong || runtime::RefuseSameFile(g_image_path.View(), "log.txt")) {
      runtime::LeaveAsItWas(g_listing);
    }
    IoCheck();
  }

  // From here on an earlier listing is gone, whatever happens later in the run: a stop
  // before this point empties it too.
  runtime::EmptyText(g_listing);
  IoCheck();

  runtime::OpenByteFile(g_image, g_image_path);
  IoCheck();
  runtime::SeekByteFile(g_image, g_directory_offset);
  IoCheck();

  for (g_entry_index = 0; g_entry_index < kEntryCount; ++g_entry_index) {
    runtime::ReadBlock(g_image, &g_entry, kEntrySize);
    IoCheck();
    g_name_text.Clear();
    if (IsSelected(g_entry)) {
      FormNameText(g_entry, g_name_text, g_byte_index);
      runtime::WriteText(g_listing, g_name_text);
      IoCheck();
      runtime::EndLine(g_listing);
      IoCheck();
    }
  }

  runtime::CloseByteFile(g_image);
  IoCheck();
  runtime::CloseText(g_listing);
  IoCheck();
}

}  // namespace imgdir::catalogue
