// The processor exceptions the error stop names, each with the run-time error it gives.
// Any other code gives rte::kOtherException from 0xC0000000 up, rte::kNotAnException below.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "platform/platform.hpp"
#include "runtime/run_time_errors.hpp"

namespace imgdir::testing {

namespace rte = runtime::rte;

// Pairs each processor exception code with the run-time error number the error stop is expected to
// give. Several codes share one error: access violation and illegal instruction both give
// kAccessViolation, both divide-by-zero codes give kDivideByZero, denormal operand joins float
// underflow, and inexact result, invalid operation and stack check all give kInvalidFloat. The
// Control-C exit and in-page error rows give kOtherException, as any unlisted code from 0xC0000000
// up does.
inline constexpr std::array<std::pair<std::uint32_t, std::uint16_t>, 16> kExceptionRows = {{
    {platform::exc::kAccessViolation, rte::kAccessViolation},
    {platform::exc::kIllegalInstruction, rte::kAccessViolation},
    {platform::exc::kArrayBoundsExceeded, rte::kRangeCheck},
    {platform::exc::kFloatDivideByZero, rte::kDivideByZero},
    {platform::exc::kIntegerDivideByZero, rte::kDivideByZero},
    {platform::exc::kStackOverflow, rte::kStackOverflow},
    {platform::exc::kFloatOverflow, rte::kFloatOverflow},
    {platform::exc::kFloatDenormalOperand, rte::kFloatUnderflow},
    {platform::exc::kFloatUnderflow, rte::kFloatUnderflow},
    {platform::exc::kFloatInexactResult, rte::kInvalidFloat},
    {platform::exc::kFloatInvalidOperation, rte::kInvalidFloat},
    {platform::exc::kFloatStackCheck, rte::kInvalidFloat},
    {platform::exc::kIntegerOverflow, rte::kOverflow},
    {platform::exc::kPrivilegedInstruction, rte::kPrivilegedInstruction},
    {platform::exc::kControlCExit, rte::kOtherException},
    {platform::exc::kInPageError, rte::kOtherException},
}};

}  // namespace imgdir::testing
