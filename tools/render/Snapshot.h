#pragma once

#include "tools/render/CommandLine.h"

class KestrelProcessor;

namespace render
{
// Draws the processor's editor, as it first shows after one meter tick, into a PNG file: at the size
// kept in the state or the one the options ask for, after the options' audio file has played
// through it.
Problem writeEditorSnapshot (KestrelProcessor& processor, const juce::File& file, const Options& options);
} // namespace render
