#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The state attribute that names the preset a state came from.
inline constexpr const char* presetAttributeName = "preset";

// A preset: a name and a full state as a "Parameters" document (the form a saved state takes), with the
// name in the root's "preset" attribute.
struct Preset
{
    juce::String name;
    std::unique_ptr<juce::XmlElement> state;
};

// The factory presets, in the order of their files in presets/, built into the binary.
const std::vector<juce::String>& factoryPresetNames();
std::unique_ptr<juce::XmlElement> factoryPresetState (int index);

// The user's presets: plain state files in $XDG_DATA_HOME/Tallowbright/Presets (by default
// ~/.local/share/Tallowbright/Presets), one per name.
juce::File userPresetFolder();
juce::Array<juce::File> userPresetFiles();
juce::File userPresetFile (const juce::String& name);

// Every preset a user can pick, in the order menus show them: the factory's (loaded as programs), then
// the user's (loaded from their files, named after them).
struct PresetEntry
{
    juce::String name;
    int factoryIndex = -1; // or a user preset's file
    juce::File file;
    juce::String problem; // why a user's file cannot be loaded; empty when it can
};
std::vector<PresetEntry> allPresets();

// A factory preset's name, in any case: a user's preset never takes one, so that a name always means one
// preset in the menu, in a host and on the renderer's command line.
bool isFactoryPresetName (const juce::String& name);

// The name itself when no preset has it, else the first of "name 2", "name 3"... that none has.
juce::String freePresetName (const juce::String& name);

// Reads a preset file. On failure, the message names the file and says what is wrong with it.
struct PresetReadResult
{
    std::optional<Preset> preset;
    juce::String error;
};
PresetReadResult readPresetFile (const juce::File& file);

// A name a user typed, made safe as a file name; empty when nothing usable is left.
juce::String presetFileNameFor (const juce::String& name);
