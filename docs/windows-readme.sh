#!/bin/sh
# Writes README.txt for the Windows zip: a quick start for a Windows user that fits
# the first screen (open a prompt in the folder, list the sample, what log.txt is and
# where it lands, the exit code, what a double click does), then what the folder
# holds. The manual, imgdir.txt, says everything else. CR LF line ends.
# Its examples are indented blocks, which make test runs as they stand
# (docs/check-examples.sh): see docs/release.md, "Examples in the documents".
#   docs/windows-readme.sh VERSION OUT
set -eu
version=$1
out=$2
sed 's/$/\r/' >"$out" <<EOF
imgdir $version for Windows

imgdir.exe lists a CP/M image's files into log.txt; double-clicked, it waits
at Filename: in a window that closes as soon as the run ends, any report unread.

QUICK START
1. Open a Command Prompt in this folder: click Explorer's address bar, type cmd,
   press Enter. (Open in Terminal, on the folder's menu, opens PowerShell.)
2. List the sample image beside the program; log.txt, the listing, is written in
   the current folder (the one the prompt shows), emptied first by every run:

    C:\\imgdir> imgdir sample.img
    C:\\imgdir> type log.txt
    PIP     .COM
    STAT    .COM
    MBASIC  .COM
    HELLO   .BAS
    LETTERS .DOC
    GAMES   .BAS
    SUBMIT  .SU?
    ARCHIVE .LBR
3. The exit code: 0 after a listing; else a report (its addresses vary by build)
   and the error's number, which imgdir.txt explains (2: no such file):

    C:\\imgdir> imgdir missing.img
    Runtime error 2 at \$00402659
      \$00402659
      \$00403B41

    C:\\imgdir> echo %ERRORLEVEL%
    2

In PowerShell, type .\\imgdir.exe; the exit code is \$LASTEXITCODE:

    # An illustration (PowerShell):
    PS C:\\imgdir> .\\imgdir.exe sample.img
    PS C:\\imgdir> \$LASTEXITCODE
    0

(In the listing, ? is a byte above 127: the archived attribute bit of SUBMIT.SUB.)
A blank image, one not yet formatted with cpmtools' mkfs.cpm, lists 128 lines of
zero bytes, with exit code 0.

THE FOLDER

imgdir.exe     the program (32-bit; runs on 32- and 64-bit Windows, from Vista)
imgdir.txt     the manual: options, the prompt, every exit code, reading a report
sample.img     a sample image of the layout imgdir reads
diskdefs       a disk definition of that layout for cpmtools (mkfs.cpm, cpmcp,
               cpmls), a cpmtools file with LF line ends; see imgdir.txt
LICENSE.txt    the licence (MIT)

The debug zip of the same version holds imgdir.exe.debug, which turns a report's
locations into source lines; imgdir.txt says how.

imgdir.exe carries a manifest: Windows runs it with the rights of whoever
starts it (asInvoker), so a log.txt it may not write is error 5, never a copy
redirected to the VirtualStore. Windows loads it at an address of its own
choosing (ASLR); a report gives each address as it would be at the program's
preferred base, 0x00400000, so the same fault reads the same in every run.
EOF
