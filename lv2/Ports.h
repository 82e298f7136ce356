#pragma once

// The LV2 plug-in's ports. The first release's parameters come first, one control input each, in the order
// of parameterTable, so a host lists them as the editor and the other formats do; the audio and the host's
// own ports follow, then the parameters added since, so that no port of the first release changes its
// index. The description (lv2/Turtle.cpp), the plug-in and the tests all number them here.

#include "engine/Parameters.h"

#include <cstdint>

namespace lv2
{
inline constexpr uint32_t firstParameterPort = 0;
inline constexpr uint32_t audioInputPort[2] = {firstReleaseParameterCount, firstReleaseParameterCount + 1};
inline constexpr uint32_t audioOutputPort[2] = {firstReleaseParameterCount + 2,
                                                firstReleaseParameterCount + 3};
inline constexpr uint32_t latencyPort = firstReleaseParameterCount + 4;
inline constexpr uint32_t freeWheelingPort = firstReleaseParameterCount + 5;
inline constexpr uint32_t enabledPort = firstReleaseParameterCount + 6;
inline constexpr uint32_t firstAddedParameterPort = firstReleaseParameterCount + 7;
inline constexpr uint32_t portCount = firstAddedParameterPort + (parameterCount - firstReleaseParameterCount);

constexpr uint32_t parameterPort (size_t tableRow)
{
    return tableRow < (size_t) firstReleaseParameterCount
               ? firstParameterPort + (uint32_t) tableRow
               : firstAddedParameterPort + (uint32_t) (tableRow - (size_t) firstReleaseParameterCount);
}

// The table row a port carries, or -1 for a port that is no parameter.
constexpr int parameterRowOfPort (uint32_t port)
{
    if (port < firstParameterPort + (uint32_t) firstReleaseParameterCount)
        return (int) (port - firstParameterPort);
    if (port >= firstAddedParameterPort && port < portCount)
        return firstReleaseParameterCount + (int) (port - firstAddedParameterPort);
    return -1;
}

// The key under which the state is saved: the same key and text (the state's bytes in base 64) as the
// plug-in's first LV2 build used, so sessions and states saved by it load unchanged.
inline const char* const stateKeySuffix = ":StateString";
// Presets of that build named a factory program by its index under this key.
inline const char* const programKeySuffix = ":Program";
} // namespace lv2
