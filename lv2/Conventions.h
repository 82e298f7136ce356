#pragma once

// How JUCE 7.0.5's LV2 wrapper numbers the plug-in's ports and names its parameters. The entry point
// (lv2/Entry.cpp) finds the wrapper's atom ports and parameters by these; the patch:Get test holds them to
// the installed description, so a wrapper that changes either fails there by name.

#include <cstdint>
#include <string>

namespace lv2
{
// The audio inputs come first, then the audio outputs, then the atom control input and notify output.
constexpr uint32_t controlPortIndex (int audioInputs, int audioOutputs)
{
    return (uint32_t) (audioInputs + audioOutputs);
}

constexpr uint32_t notifyPortIndex (int audioInputs, int audioOutputs)
{
    return controlPortIndex (audioInputs, audioOutputs) + 1;
}

// A parameter's property: the plug-in's URI, a colon and the parameter's ID.
inline std::string parameterUri (const std::string& pluginUri, const std::string& parameterId)
{
    return pluginUri + ":" + parameterId;
}
} // namespace lv2
