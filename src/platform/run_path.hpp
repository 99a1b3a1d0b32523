// The routines that every listing run goes through, from start-up to the exit, marked
// so that the link puts them together (GCC and Clang place them in .text.hot, which
// run_path.ld puts at the start of the program's code, beside the C library routines
// such a run calls). Those that only a failure, the report, the console or the prompt
// need stay apart, so that a run given its image touches few pages of the program's
// code, each a page fault on its first touch.
#pragma once

#define IMGDIR_RUN_PATH [[gnu::hot]]

// The routines that a listing run never reaches: a failure (a refused file, a stop with
// its report), the answers to --help and --version. Kept out of the run's pages with the
// rest of the code that seldom runs (.text.unlikely), and the branches that lead to them
// laid out away from the run's own (a call of one is taken for a branch seldom taken).
#define IMGDIR_OFF_RUN_PATH [[gnu::cold]]
