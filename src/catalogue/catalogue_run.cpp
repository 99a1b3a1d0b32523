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

runtime::TextFile TXT;
runtime::ByteFile F;
runtime::ShortText FNN;
std::int64_t START = 0;
DirectoryEntry FILEDATA{};
runtime::ShortText FN;
std::uint16_t J = 0;
std::uint16_t I = 0;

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
  runtime::FetchArgument(1, FNN);
  runtime::RefuseSameFile(runtime::WholeArgument(1), "log.txt");
  IoCheck();

  // The listing is created, or an earlier one held as it is, until the image is known.
  runtime::HoldText(TXT, "log.txt");
  IoCheck();
  runtime::KeepLinesWhole(TXT);

  // The directory area starts after the reserved tracks.
  std::uint32_t product = 0;
  if (!runtime::MultiplyWithoutOverflow(SECTOR, SECTORBYTE, product)) runtime::OverflowStop();
  if (!runtime::MultiplyWithoutOverflow(product, UNUSEDSECTOR, product)) runtime::OverflowStop();
  START = product;

  if (FNN.Empty()) {
    runtime::WriteText(runtime::g_output, "Filename:");
    IoCheck();
    runtime::EndWrite(runtime::g_output);
    IoCheck();
    runtime::ReadShortText(runtime::g_input, FNN, runtime::kShortTextMax);
    IoCheck();
    runtime::EndReadLine(runtime::g_input);
    IoCheck();
    UnquoteTypedPath(FNN, platform::InstalledPlatform().NameMayHoldQuote());
    // A line cut short names no file that the open would take, but it may name the
    // listing all the same: what it names cannot be told, so the listing is left as it
    // was (the open then refuses the path).
    if (FNN.overlong || runtime::RefuseSameFile(FNN.View(), "log.txt")) {
      runtime::LeaveAsItWas(TXT);
    }
    IoCheck();
  }

  // From here on an earlier listing is gone, whatever happens later in the run: a stop
  // before this point empties it too.
  runtime::EmptyText(TXT);
  IoCheck();

  runtime::OpenByteFile(F, FNN);
  IoCheck();
  runtime::SeekByteFile(F, START);
  IoCheck();

  for (J = 0; J < kEntryCount; ++J) {
    runtime::ReadBlock(F, &FILEDATA, kEntrySize);
    IoCheck();
    FN.Clear();
    if (IsSelected(FILEDATA)) {
      FormNameText(FILEDATA, FN, I);
      runtime::WriteText(TXT, FN);
      IoCheck();
      runtime::EndLine(TXT);
      IoCheck();
    }
  }

  runtime::CloseByteFile(F);
  IoCheck();
  runtime::CloseText(TXT);
  IoCheck();
}

}  // namespace imgdir::catalogue
