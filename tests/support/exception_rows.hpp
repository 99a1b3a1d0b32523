// The processor exceptions the error stop names, each with the run-time error it gives.
// Any other code gives 217 from 0xC0000000 up and 255 below.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "platform/platform.hpp"

namespace imgdir::testing {

inline constexpr std::array<std::pair<std::uint32_t, std::uint16_t>, 16> kExceptionRows = {{
    {platform::exc::kAccessViolation, 216},
    {platform::exc::kIllegalInstruction, 216},
    {platform::exc::kArrayBoundsExceeded, 201},
    {platform::exc::kFloatDivideByZero, 200},
    {platform::exc::kIntegerDivideByZero, 200},
    {platform::exc::kStackOverflow, 202},
    {platform::exc::kFloatOverflow, 205},
    {platform::exc::kFloatDenormalOperand, 206},
    {platform::exc::kFloatUnderflow, 206},
    {platform::exc::kFloatInexactResult, 207},
    {platform::exc::kFloatInvalidOperation, 207},
    {platform::exc::kFloatStackCheck, 207},
    {platform::exc::kIntegerOverflow, 215},
    {platform::exc::kPrivilegedInstruction, 218},
    {platform::exc::kControlCExit, 217},
    {platform::exc::kInPageError, 217},
}};

}  // namespace imgdir::testing
