/* The code that a listing run goes through, put together at the start of the program's
 * code, ahead of the rest (GNU ld and lld: a script that adds one output section to the
 * linker's own script, before .text). A run given its image then touches a few pages of
 * code that lie side by side, each a page fault on its first touch, where the default
 * order spreads the same routines over the whole C library.
 *
 * - The tool's own: main (.text.startup) and the routines marked IMGDIR_RUN_PATH
 *   (.text.hot, src/platform/run_path.hpp). Those that only a failure reaches are
 *   marked IMGDIR_OFF_RUN_PATH (.text.unlikely) and stay in .text with everything else.
 * - The start file's entry and the compiler's start-up pieces.
 * - The C library's routines that such a run calls, each by the archive member that
 *   holds it (a static link takes the C library's objects whole): its start-up and
 *   exit, the system calls, the signal set-up, the allocator, and the string routines
 *   with the variants that an x86-64 processor with AVX2 selects. The large objects
 *   come last, so that the small ones share pages; the variants that other x86-64
 *   processors select follow them. A name that no member has (another
 *   C library, another processor's variants, a dynamic link) matches nothing, and its
 *   routines stay where the linker puts them.
 */
SECTIONS
{
  .text.run :
  {
    *(.text.startup .text.startup.*)
    *(.text.hot .text.hot.*)
    *crt1.o(.text .text.*)
    *crtbegin*.o(.text .text.*)
    *libc.a:libc-start.o(.text)
    *libc.a:libc-tls.o(.text)
    *libc.a:init-first.o(.text)
    *libc.a:init-misc.o(.text)
    *libc.a:libc_early_init.o(.text)
    *libc.a:ctype-info.o(.text)
    *libc.a:elision-conf.o(.text)
    *libc.a:pthread_mutex_conf.o(.text)
    *libc.a:getauxval.o(.text)
    *libc.a:getenv.o(.text)
    *libc.a:getrandom.o(.text)
    *libc.a:cxa_atexit.o(.text)
    *libc.a:_exit.o(.text)
    *libc.a:setjmp.o(.text)
    *libc.a:bsd-_setjmp.o(.text)
    *libc.a:sigjmp.o(.text)
    *libc.a:sigaction.o(.text)
    *libc.a:libc_sigaction.o(.text)
    *libc.a:sigaltstack.o(.text)
    *libc.a:sigempty.o(.text)
    *libc.a:open64.o(.text)
    *libc.a:openat64.o(.text)
    *libc.a:read.o(.text)
    *libc.a:write.o(.text)
    *libc.a:lseek64.o(.text)
    *libc.a:close.o(.text)
    *libc.a:flock.o(.text)
    *libc.a:stat64.o(.text)
    *libc.a:lstat64.o(.text)
    *libc.a:fstat64.o(.text)
    *libc.a:fstatat64.o(.text)
    *libc.a:getdents64.o(.text)
    *libc.a:ftruncate64.o(.text)
    *libc.a:poll.o(.text)
    *libc.a:getrlimit64.o(.text)
    *libc.a:brk.o(.text)
    *libc.a:sbrk.o(.text)
    *libc.a:mprotect.o(.text)
    *libc.a:memcpy_chk-nonshared.o(.text)
    *libc.a:memchr.o(.text)
    *libc.a:memcmp.o(.text)
    *libc.a:memcpy.o(.text)
    *libc.a:memmove.o(.text)
    *libc.a:mempcpy.o(.text)
    *libc.a:memrchr.o(.text)
    *libc.a:memset.o(.text)
    *libc.a:rawmemchr.o(.text)
    *libc.a:stpcpy.o(.text)
    *libc.a:strcasecmp_l.o(.text)
    *libc.a:strchr.o(.text)
    *libc.a:strchrnul.o(.text)
    *libc.a:strcmp.o(.text)
    *libc.a:strcpy.o(.text)
    *libc.a:strcspn.o(.text)
    *libc.a:strdup.o(.text)
    *libc.a:strlen.o(.text)
    *libc.a:strncmp.o(.text)
    *libc.a:strnlen.o(.text)
    *libc.a:strrchr.o(.text)
    *libc.a:strsep.o(.text)
    *libc.a:strspn.o(.text)
    *libc.a:wcslen.o(.text)
    *libc.a:wcsnlen.o(.text)
    *libc.a:wmemchr.o(.text)
    *libc.a:wmemset.o(.text)
    *libc.a:memchr-avx2.o(.text.avx)
    *libc.a:memrchr-avx2.o(.text.avx)
    *libc.a:memmove-avx-unaligned-erms.o(.text.avx)
    *libc.a:strchr-avx2.o(.text.avx)
    *libc.a:strcspn-sse4.o(.text.sse4.2)
    *libc.a:strlen-avx2.o(.text.avx)
    *libc.a:strncmp-avx2.o(.text.avx)
    *libc.a:strrchr-avx2.o(.text.avx)
    *libc.a:strstr.o(.text)
    *libc.a:dl-debug.o(.text)
    *libc.a:dl-early_allocate.o(.text)
    *libc.a:dl-origin.o(.text)
    *libc.a:dl-tls_init_tp.o(.text)
    *libc.a:dl-tunables.o(.text)
    *libc.a:dl-tls.o(.text)
    *libc.a:dl-support.o(.text)
    *libc.a:dl-find_object.o(.text)
    *libc.a:dl-reloc-static-pie.o(.text)
    *libc.a:dl-reloc.o(.text)
    *libc.a:dl-load.o(.text)
    *libc.a:malloc.o(.text)
    /* The same string routines' variants that other x86-64 processors select, after
     * everything above, one processor's kind together: with AVX2 and RTM, with
     * AVX-512 (EVEX), and with neither (SSE2). */
    *libc.a:memchr-avx2-rtm.o(.text.avx.rtm)
    *libc.a:memrchr-avx2-rtm.o(.text.avx.rtm)
    *libc.a:memmove-avx-unaligned-erms-rtm.o(.text.avx.rtm)
    *libc.a:strchr-avx2-rtm.o(.text.avx.rtm)
    *libc.a:strlen-avx2-rtm.o(.text.avx.rtm)
    *libc.a:strncmp-avx2-rtm.o(.text.avx.rtm)
    *libc.a:strrchr-avx2-rtm.o(.text.avx.rtm)
    *libc.a:memchr-evex.o(.text.evex)
    *libc.a:memrchr-evex.o(.text.evex)
    *libc.a:memmove-evex-unaligned-erms.o(.text.evex)
    *libc.a:strchr-evex.o(.text.evex)
    *libc.a:strlen-evex.o(.text.evex)
    *libc.a:strncmp-evex.o(.text.evex)
    *libc.a:strrchr-evex.o(.text.evex)
    *libc.a:memchr-sse2.o(.text)
    *libc.a:memrchr-sse2.o(.text)
    *libc.a:memmove-sse2-unaligned-erms.o(.text)
    *libc.a:strchr-sse2.o(.text)
    *libc.a:strlen-sse2.o(.text)
    *libc.a:strncmp-sse2.o(.text)
    *libc.a:strrchr-sse2.o(.text)
  }
}
INSERT BEFORE .text;
