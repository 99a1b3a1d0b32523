// The answers to --help and --version (and, on Windows, /?): what the tool says about
// itself, instead of a run.
#include "catalogue/information.hpp"

#include <initializer_list>

#include "catalogue/disk_layout.hpp"
#include "catalogue/version.hpp"
#include "platform/run_path.hpp"
#include "runtime/arguments.hpp"
#include "runtime/io_result.hpp"
#include "runtime/short_text.hpp"
#include "runtime/std_streams.hpp"
#include "runtime/text_file.hpp"

namespace imgdir::catalogue {

namespace {

// One line of the help, from its pieces, ended as every line the tool writes.
void Line(std::initializer_list<std::string_view> pieces) {
  // Each piece is checked as soon as it is written, so a failed write stops at that piece rather
  // than after the whole line.
  for (const std::string_view piece : pieces) {
    runtime::WriteText(runtime::g_raw_output, piece);
    runtime::IoCheck();
  }
  runtime::EndLine(runtime::g_raw_output);
  runtime::IoCheck();
}

// A plain text is a line of one piece.
void Line(std::string_view text) {
  Line({text});
}

// `slash_asks_help` only decides whether the usage line names "/?", so the help offers exactly the
// words that InformationAsked accepts.
IMGDIR_OFF_RUN_PATH void WriteHelp(bool slash_asks_help) {
  Line("Usage: imgdir [IMAGE]");
  Line(slash_asks_help ? "       imgdir --help | --version | /?"
                       : "       imgdir --help | --version");
  Line("");
  // The sentence runs over two lines, with the image size here and the layout text on the next,
  // both taken from the layout constants.
  Line({"Lists the files that the directory of a CP/M disk image records (", layout::kImageSizeText,
        ":"});
  Line({layout::kLayoutText, ") into"});
  Line("log.txt in the current folder, one name a line. Without IMAGE it prompts");
  Line("\"Filename:\" and reads the path. It prints nothing when it succeeds; a failure");
  Line("ends it with a run-time error report and the error's number as exit status.");
  Line("");
  Line("Every run first empties log.txt in the current folder (or creates it), even");
  Line("when it then fails. Only the words above leave it alone.");
  Line("");
  Line("Only these exact words are options; ./-h reaches a file named -h.");
  Line("Arguments after the first are ignored.");
  Line("A blank image (no mkfs.cpm yet) or one of another layout lists junk, status 0.");
  Line("Exit status: 0, or the error's number, which the manual's EXIT STATUS explains.");
  Line("");
  Line("The manual: man imgdir (imgdir.txt beside imgdir.exe on Windows).");
}

// "imgdir " is written without ending the line; Line then adds the version and ends it, so both go
// out on one line.
IMGDIR_OFF_RUN_PATH void WriteVersion() {
  runtime::WriteText(runtime::g_raw_output, "imgdir ");
  runtime::IoCheck();
  Line(kVersion);
}

}  // namespace

// Only exact matches count: "--HELP", "--help=x" and "-h" all give None, and "/?" counts only when
// `slash_asks_help` is true.
IMGDIR_RUN_PATH Information InformationAsked(std::string_view first_argument,
                                             bool slash_asks_help) {
  if (first_argument == "--help") return Information::Help;
  if (first_argument == "--version") return Information::Version;
  if (slash_asks_help && first_argument == "/?") return Information::Help;
  return Information::None;
}

// An argument cut short is taken as a path and never as a request, because its whole text is none
// of the short words.
IMGDIR_RUN_PATH bool AnswerInformationRequest(bool slash_asks_help) {
  runtime::ShortText argument;
  runtime::FetchArgument(1, argument);
  const Information asked =
      argument.overlong ? Information::None : InformationAsked(argument.View(), slash_asks_help);
  switch (asked) {
    case Information::None:
      return false;
    case Information::Help:
      WriteHelp(slash_asks_help);
      return true;
    case Information::Version:
      WriteVersion();
      return true;
  }
  // Every enumerator returns inside the switch; any other value counts as no request.
  return false;
}

}  // namespace imgdir::catalogue
