#!/bin/sh
# Writes README.txt for the Windows zip: a quick start for a Windows user that fits
# the first screen (open a prompt in the folder, list the sample, what log.txt is and
# where it lands, the exit code, what a double click does), then what the folder
# holds, how to check the download and what Windows shows for an unsigned program.
# The manual, imgdir.txt, says everything else. CR LF line ends.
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
   press Enter. (Open in Terminal, on the folder's menu, opens PowerShell
   instead: there type .\\imgdir.exe for imgdir, \$LASTEXITCODE for
   %ERRORLEVEL%; see IN POWERSHELL below.)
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

IN POWERSHELL

PowerShell runs a program of the current folder only as .\\imgdir.exe (plain
imgdir is refused), and keeps the exit code in \$LASTEXITCODE:

    # An illustration (PowerShell):
    PS C:\\imgdir> .\\imgdir.exe sample.img
    PS C:\\imgdir> \$LASTEXITCODE
    0

(In the listing, ? is a byte above 127, the archived attribute bit of SUBMIT.SUB;
type shows it as the character of the console's code page for that byte, which
differs from console to console: a box-drawing piece under code page 437.)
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
locations into source lines; imgdir.txt says how. (Without it beside imgdir.exe,
addr2line prints ??:0 for every location.)

CHECKING THE DOWNLOAD

SHA256SUMS, published beside the zips, holds the SHA-256 of each. In a Command
Prompt in the folder of the downloaded zip, certutil prints the zip's (in
PowerShell, Get-FileHash, in capitals); it must match the line of SHA256SUMS that
names the zip:

    rem An illustration (the folder of the download):
    C:\\Downloads> certutil -hashfile imgdir-$version-win32.zip SHA256
    PS C:\\Downloads> Get-FileHash imgdir-$version-win32.zip

imgdir.exe is not signed. Started from Explorer, Windows may stop it with
"Windows protected your PC" (SmartScreen, for a program downloaded from the
internet that few have run): check the SHA-256 first, then click More info and
Run anyway. Or, before unpacking, open the zip's Properties and tick Unblock;
nothing is asked then. Started from a Command Prompt, it is not asked about.
Where Smart App Control is on (Windows 11), an unsigned program is blocked
however it is started.

imgdir.exe carries a manifest: Windows runs it with the rights of whoever
starts it (asInvoker), so a log.txt it may not write is error 5, never a copy
redirected to the VirtualStore. Windows loads it at an address of its own
choosing (ASLR); a report gives each address as it would be at the program's
preferred base, 0x00400000, so the same fault reads the same in every run.
EOF
