// The run-time error numbers of the tool's own: each number a report can carry (and the
// process end with as its exit status) that is not a Windows error code passed through.
// This is their one home; the tables, the code and the tests name them from here.
#pragma once

#include <cstdint>

namespace imgdir::runtime::rte {

// I/O results that the file operations and the Windows code table give.
inline constexpr std::uint16_t kFileAccessDenied = 5;  // sharing, folder not empty, exists
inline constexpr std::uint16_t kShortRead = 100;       // a read delivered fewer bytes
inline constexpr std::uint16_t kShortWrite = 101;      // a write went out short; disk full
// The device errors, Windows codes 19 to 31, are reported as their code plus this.
inline constexpr std::uint16_t kDeviceErrorOffset = 131;
// A Windows code whose low 16 bits are 0 still reads as a failure.
inline constexpr std::uint16_t kUnnamedFailure = 0xFFFF;

// The run time's own stops.
inline constexpr std::uint16_t kOutOfMemory = 203;
inline constexpr std::uint16_t kOverflow = 215;  // also the integer-overflow fault

// Processor faults, by the kind of fault.
inline constexpr std::uint16_t kDivideByZero = 200;
inline constexpr std::uint16_t kRangeCheck = 201;  // array bounds exceeded
inline constexpr std::uint16_t kStackOverflow = 202;
inline constexpr std::uint16_t kFloatOverflow = 205;
inline constexpr std::uint16_t kFloatUnderflow = 206;   // also a denormal operand
inline constexpr std::uint16_t kInvalidFloat = 207;     // inexact, invalid, stack check
inline constexpr std::uint16_t kAccessViolation = 216;  // also an illegal instruction
inline constexpr std::uint16_t kOtherException = 217;   // any other code from 0xC0000000
inline constexpr std::uint16_t kPrivilegedInstruction = 218;
inline constexpr std::uint16_t kNotAnException = 255;  // a code below 0xC0000000

}  // namespace imgdir::runtime::rte
