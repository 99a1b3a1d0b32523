// Where the POSIX platform keeps its objects larger than a page that most runs never
// touch: the fault handlers' stack, the signal actions saved while the terminal is raw,
// and the terminal's port.
#pragma once

// Every start-up touches the C library's own variables and the tool's small ones. Kept
// among those, the large objects would spread them over more pages, each a page fault
// and a page to clear in every run. Placed in a section of their own, which the link
// puts after all other zero-filled variables, they stay out of the way. The section's
// name is the one beside .bss that GCC and Clang emit as zero-filled (NOBITS) on every
// ELF target, and that GNU ld, having no rule for it in these programs, places after
// .bss; "small" in that name means nothing here.
#define IMGDIR_LARGE_OBJECT [[gnu::section(".sbss.imgdir.large")]]
