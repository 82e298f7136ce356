#pragma once

#include "tools/render/CommandLine.h"

class KestrelProcessor;

namespace render
{
// Things the user should hear about that do not stop the program (a value moved to its step,
// an unknown ID inside a state file).
using Notes = juce::StringArray;

// Gives the processor the options' settings: --state or --preset, then every --set in order.
Problem configureProcessor (KestrelProcessor& processor, const Options& options, Notes& notes);

// Restores a saved state: the plug-in's binary state or a plain "Parameters" XML document.
Problem loadState (KestrelProcessor& processor, const juce::File& stateFile, Notes& notes);

// Loads a factory or user preset by its name (exactly, or ignoring case when that is unambiguous).
Problem loadPreset (KestrelProcessor& processor, const juce::String& name);

// The --list-presets listing: the factory's presets, then the user's, one a line, name first.
juce::String describePresets();

// Applies one "ID=VALUE" setting, refusing unknown IDs and values outside the parameter's range.
Problem applySetting (KestrelProcessor& processor, const juce::String& setting, Notes& notes);

// Writes the processor's state in the plug-in's binary form.
Problem saveState (KestrelProcessor& processor, const juce::File& file, bool overwrite);

// The parameter table that --list-params prints.
juce::String describeParameters (KestrelProcessor& processor, bool withCurrentValues);

// A number as a user would type it: "0.1", "-24", "13".
juce::String formatNumber (double value);
} // namespace render
