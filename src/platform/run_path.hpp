// The routines that every listing run goes through, from start-up to the exit, marked
// so that the link puts them together (GCC and Clang place them in .text.hot, ahead of
// the rest of the program's code). Those that only a failure, the report, the console
// or the prompt need stay apart, so that a run given its image touches few pages of
// the program's code, each a page fault on its first touch.
#pragma once

#define IMGDIR_RUN_PATH [[gnu::hot]]
