#pragma once

// Corrections of the LV2 description that JUCE 7.0.5's generator writes into the bundle (dsp.ttl, ui.ttl,
// manifest.ttl; its output is kept in lv2/juce-7.0.5/):
//  - scale points of choice and switch parameters carry normalised values (0, 0.25, ... 1) while the
//    parameters' ranges, defaults and patch:Set messages are in raw units; a host offering the choices
//    as a list would send the normalised value, so every listed value is moved into the range;
//  - lv2:portProperty belongs to ports, not to lv2:Parameter (the values are listed by the scale points);
//  - the plug-in carries doap:maintainer and doap:release, which belong to a doap:Project;
//  - ui.ttl lists ui:noUserResize as extension data and opts:interface as a feature;
//  - the presets' state key (the program index) is an undefined property.
//
// Each correction reads the generator's Turtle by its statements, whatever the white space, and leaves
// text it has already corrected as it is, so correcting twice gives what correcting once gave. Text that
// is neither the generator's nor corrected throws, naming the file and what was missing: a different
// generator fails the build instead of shipping an unchecked description.

#include <string>

namespace lv2
{
struct Description
{
    std::string dsp, ui, manifest; // ui is empty in a bundle without one
};

Description corrected (const Description& generated, const std::string& pluginUri);

std::string correctedDsp (const std::string& text);
std::string correctedUi (const std::string& text);
std::string correctedManifest (const std::string& text, const std::string& pluginUri);
} // namespace lv2
