#pragma once

// The LV2 plug-in's ports. The parameters come first, one control input each, in the order of
// parameterTable, so a host lists them as the editor and the other formats do; the audio and the host's
// own ports follow. The description (lv2/Turtle.cpp), the plug-in and the tests all number them here.

#include "engine/Parameters.h"

#include <cstdint>

namespace lv2
{
inline constexpr uint32_t firstParameterPort = 0;
inline constexpr uint32_t audioInputPort[2] = {parameterCount, parameterCount + 1};
inline constexpr uint32_t audioOutputPort[2] = {parameterCount + 2, parameterCount + 3};
inline constexpr uint32_t latencyPort = parameterCount + 4;
inline constexpr uint32_t freeWheelingPort = parameterCount + 5;
inline constexpr uint32_t enabledPort = parameterCount + 6;
inline constexpr uint32_t portCount = parameterCount + 7;

constexpr uint32_t parameterPort (size_t tableRow)
{
    return firstParameterPort + (uint32_t) tableRow;
}

// The key under which the state is saved: the same key and text (the state's bytes in base 64) as the
// plug-in's first LV2 build used, so sessions and states saved by it load unchanged.
inline const char* const stateKeySuffix = ":StateString";
// Presets of that build named a factory program by its index under this key.
inline const char* const programKeySuffix = ":Program";
} // namespace lv2
