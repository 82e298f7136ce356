// Writes the LV2 bundle's description from the templates in lv2/ (*.ttl.in): the ports from the parameter
// table, the presets from the factory presets, each as its port values and its whole state.
// Usage: TallowbrightLv2Turtle TEMPLATE_DIR BUNDLE_DIR BINARY_NAME VERSION COMPANY HOMEPAGE EMAIL DESCRIPTION

#include "engine/KestrelProcessor.h"
#include "engine/Presets.h"
#include "lv2/Ports.h"

#include <cstdio>
#include <iostream>

namespace
{
// Fills the marks such as @PORTS@ in three templates with generated text and command-line values,
// then builds presets.ttl entirely in code. main gathers the values in this struct and hands it to
// filled for each template, while presetsText needs only its URI. Port indices come from
// lv2/Ports.h, and parameter ids serve as port symbols both in the port list and in the presets,
// which is how the two agree. The first failure ends the run with a non-zero code, and files
// written before it stay in the bundle.
struct Fields
{
    juce::String uri, binary, company, homepage, email, description;
    // The parts between the dots: "1.4.2" becomes "1", "4", "2". filled reads the second and third
    // by index, so main first makes sure there are exactly three.
    juce::StringArray version;
};

// Turtle's decimal form for a number: no exponent, no trailing zeros.
juce::String number (float value)
{
    // Six decimals are printed first, so there is a point to stop the trimming: 100 becomes
    // "100.000000", then "100.", then "100.0", and 0.25 becomes "0.25". Trimming a number printed
    // without a point would turn 100 into 1.
    char text[32];
    std::snprintf (text, sizeof text, "%.6f", (double) value);
    juce::String s (text);
    s = s.trimCharactersAtEnd ("0");
    return s.endsWithChar ('.') ? s + "0" : s;
}

juce::String quoted (const juce::String& text)
{
    // Backslashes have to be doubled before the quotes are escaped. The other way round, the
    // backslash just put before a quote would be doubled too, and the quote would end the string
    // early.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// Gives a prefixed name for the unit, or null when the parameter has none; parameterPortText then
// leaves the units:unit line out. The file that receives the text has to declare the units:
// prefix.
const char* unitUri (ParameterUnit unit)
{
    switch (unit)
    {
        case ParameterUnit::decibels:
            return "units:db";
        case ParameterUnit::hertz:
            return "units:hz";
        case ParameterUnit::percent:
            return "units:pc";
        case ParameterUnit::none:
            break;
    }
    return nullptr;
}

// Builds one port's block from its table row. The index comes from parameterPort rather than the
// row itself, because rows added after the first release are numbered behind the audio and host
// ports.
juce::String parameterPortText (size_t row)
{
    const auto& spec = parameterTable[row];
    juce::StringArray lines{"        a lv2:InputPort , lv2:ControlPort ;",
                            "        lv2:index " + juce::String (lv2::parameterPort (row)) + " ;",
                            "        lv2:symbol " + quoted (spec.id) + " ;",
                            "        lv2:name " + quoted (spec.name) + " ;",
                            "        lv2:default " + number (spec.defaultValue) + " ;"};

    if (spec.type == ParameterType::choice)
    {
        const auto choices = spec.choices();
        lines.add ("        lv2:minimum 0 ;");
        // The port carries the index of the choice, so four choices give the range 0 to 3, and the
        // scale points below label those same values.
        lines.add ("        lv2:maximum " + juce::String (choices.size() - 1) + " ;");
        lines.add ("        lv2:portProperty lv2:integer , lv2:enumeration ;");
        juce::StringArray points;
        for (int i = 0; i < choices.size(); ++i)
            points.add ("[ rdfs:label " + quoted (choices[i]) + " ; rdf:value " + juce::String (i) + " ]");
        // The commas make the points several objects of one lv2:scalePoint statement, which the
        // final semicolon closes.
        lines.add ("        lv2:scalePoint " + points.joinIntoString (" ,\n            ") + " ;");
    }
    else if (spec.type == ParameterType::toggle)
    {
        lines.add ("        lv2:minimum 0 ;");
        lines.add ("        lv2:maximum 1 ;");
        lines.add ("        lv2:portProperty lv2:toggled ;");
    }
    else
    {
        lines.add ("        lv2:minimum " + number (spec.start) + " ;");
        lines.add ("        lv2:maximum " + number (spec.end) + " ;");
        // The parameter's own steps, so that a host offers the values the processor keeps.
        const auto steps = juce::roundToInt ((spec.end - spec.start) / spec.interval) + 1;
        // Both ends of the range count as steps, hence the one added above: 0 to 10 at an interval
        // of 0.5 gives 20 + 1 = 21. Rounding absorbs the float error of the division, and the
        // interval must not be zero.
        lines.add ("        pprop:rangeSteps " + juce::String (steps) + " ;");
        if (const auto* unit = unitUri (spec.unit))
            lines.add ("        units:unit " + juce::String (unit) + " ;");
    }

    return "    [\n" + lines.joinIntoString ("\n") + "\n    ]";
}

// The channel counts from 0 but symbol and name count from 1, so input channel 0 becomes
// "audio_in_1", designated left. The @PLUGIN_URI@ mark in the group is left for filled to replace.
juce::String audioPortText (uint32_t index, bool input, int channel)
{
    const auto direction = input ? juce::String ("in") : juce::String ("out");
    const auto side = channel == 0 ? juce::String ("left") : juce::String ("right");
    return "    [\n        a lv2:" + juce::String (input ? "InputPort" : "OutputPort") +
           " , lv2:AudioPort ;\n        lv2:index " + juce::String (index) +
           " ;\n        lv2:symbol \"audio_" + direction + "_" + juce::String (channel + 1) +
           "\" ;\n        lv2:name \"Audio " + (input ? "In " : "Out ") + juce::String (channel + 1) +
           "\" ;\n        pg:group <@PLUGIN_URI@#" + (input ? "input" : "output") +
           "> ;\n        lv2:designation pg:" + side + " ;\n    ]";
}

// The host's ports, with the symbols the plug-in's first LV2 build gave them, so sessions keep them.
juce::String hostPortsText()
{
    const auto index = [] (uint32_t i) { return "        lv2:index " + juce::String (i) + " ;\n"; };
    return "    [\n        a lv2:OutputPort , lv2:ControlPort ;\n        lv2:designation lv2:latency ;\n" +
           index (lv2::latencyPort) +
           "        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n        lv2:minimum 0 ;\n"
           "        lv2:maximum 4096 ;\n        lv2:portProperty lv2:reportsLatency , lv2:integer , "
           "pprop:notOnGUI ;\n        units:unit units:frame ;\n    ] ,\n"
           "    [\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:designation lv2:freeWheeling "
           ";\n" +
           index (lv2::freeWheelingPort) +
           "        lv2:symbol \"freeWheeling\" ;\n        lv2:name \"Free Wheeling\" ;\n        lv2:default "
           "0 ;\n"
           "        lv2:minimum 0 ;\n        lv2:maximum 1 ;\n        lv2:portProperty lv2:toggled , "
           "lv2:connectionOptional , pprop:notOnGUI ;\n    ] ,\n"
           "    [\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:designation lv2:enabled ;\n" +
           index (lv2::enabledPort) +
           "        lv2:symbol \"enabled\" ;\n        lv2:name \"Enabled\" ;\n        lv2:default 1 ;\n"
           "        lv2:minimum 0 ;\n        lv2:maximum 1 ;\n        lv2:portProperty lv2:toggled , "
           "lv2:connectionOptional , pprop:notOnGUI ;\n    ]";
}

// Blocks are listed in table order, not index order. With a first release of 20 parameters, row 20
// has index 27 yet stands before the audio input with index 20; this does no harm, since each
// block states its own lv2:index.
juce::String portsText()
{
    juce::StringArray ports;
    for (size_t row = 0; row < parameterTable.size(); ++row)
        ports.add (parameterPortText (row));
    for (int c = 0; c < 2; ++c)
        ports.add (audioPortText (lv2::audioInputPort[c], true, c));
    for (int c = 0; c < 2; ++c)
        ports.add (audioPortText (lv2::audioOutputPort[c], false, c));
    // Three blocks in one string, already separated by commas inside, so the join below only adds
    // the comma in front of them.
    ports.add (hostPortsText());
    return ports.joinIntoString (" ,\n");
}

// Presets keep the URIs the first LV2 build gave them, by their place in the factory's list.
juce::String presetUri (const juce::String& pluginUri, int index)
{
    return pluginUri + ":preset" + juce::String (index + 1);
}

// Lists each preset with its label and refers to presets.ttl for the rest. The URIs must equal
// those in presetsText, so both take them from presetUri with the same index, and the file name
// must match the one main writes.
juce::String presetManifestText (const juce::String& pluginUri)
{
    juce::String text;
    const auto& names = factoryPresetNames();
    for (int i = 0; i < (int) names.size(); ++i)
        text << "\n<" << presetUri (pluginUri, i) << ">\n    a pset:Preset ;\n    lv2:appliesTo <"
             << pluginUri << "> ;\n    rdfs:label " << quoted (names[(size_t) i])
             << " ;\n    rdfs:seeAlso <presets.ttl> .\n";
    return text;
}

juce::String presetsText (const juce::String& pluginUri)
{
    juce::String text = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";

    const auto& names = factoryPresetNames();
    for (int i = 0; i < (int) names.size(); ++i)
    {
        // A new processor for each preset, so that nothing set by the one before can reach this
        // one's values or state.
        KestrelProcessor processor;
        processor.setCurrentProgram (i);
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        juce::StringArray ports;
        for (const auto& spec : parameterTable)
        {
            // getValue is normalised to 0 to 1, while ports carry real values, so it is converted
            // back: on a linear range of 0 to 200, 0.25 is written as 50.0. Each id in the table
            // must name a parameter of the processor.
            const auto* parameter = processor.parameters.getParameter (spec.id);
            ports.add ("[ lv2:symbol " + quoted (spec.id) + " ; pset:value " +
                       number (parameter->convertFrom0to1 (parameter->getValue())) + " ]");
        }

        // toBase64Encoding writes JUCE's own form, the byte count and a dot before the encoded
        // data, so the text has to be read back with JUCE's fromBase64Encoding and not with a
        // general base 64 decoder.
        text << "\n<" << presetUri (pluginUri, i) << ">\n    a pset:Preset ;\n    lv2:appliesTo <"
             << pluginUri << "> ;\n    rdfs:label " << quoted (names[(size_t) i]) << " ;\n    lv2:port "
             << ports.joinIntoString (" ,\n        ") << " ;\n    state:state [ <" << pluginUri
             << lv2::stateKeySuffix << "> " << quoted (state.toBase64Encoding()) << " ] .\n";
    }
    return text;
}

juce::String filled (juce::String text, const Fields& fields)
{
    // @PORTS@ has to be replaced before @PLUGIN_URI@, because the audio port blocks bring in that
    // mark themselves; in the reverse order it would remain in the output.
    return text.replace ("@PORTS@", portsText())
        .replace ("@PRESETS@", presetManifestText (fields.uri))
        .replace ("@PLUGIN_URI@", fields.uri)
        .replace ("@BINARY@", fields.binary)
        .replace ("@COMPANY@", fields.company)
        .replace ("@HOMEPAGE@", fields.homepage)
        .replace ("@EMAIL@", fields.email)
        .replace ("@DESCRIPTION@", fields.description)
        .replace ("@VERSION@", fields.version.joinIntoString ("."))
        .replace ("@MINOR_VERSION@", fields.version[1])
        .replace ("@MICRO_VERSION@", fields.version[2]);
}

bool write (const juce::File& file, const juce::String& text)
{
    // The two false arguments choose UTF-8 without a byte order mark, and the last one makes every
    // line end in a plain newline on each platform.
    if (file.replaceWithText (text, false, false, "\n"))
        return true;
    std::cerr << "cannot write " << file.getFullPathName() << std::endl;
    return false;
}
} // namespace

int main (int argc, char* argv[])
{
    // The program's name and eight arguments. A wrong call returns 2, while a missing template or
    // a failed write returns 1.
    if (argc != 9)
    {
        std::cerr << "usage: " << argv[0]
                  << " TEMPLATE_DIR BUNDLE_DIR BINARY_NAME VERSION COMPANY HOMEPAGE EMAIL DESCRIPTION"
                  << std::endl;
        return 2;
    }

    // Keeps JUCE running until main returns, as presetsText creates processors further down.
    juce::ScopedJuceInitialiser_GUI runtime;
    const juce::File templates (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    // The values follow the order of the members, not of the command line: the version is argument
    // 4 but comes last.
    const Fields fields{JucePlugin_LV2URI,
                        argv[3],
                        argv[5],
                        argv[6],
                        argv[7],
                        argv[8],
                        juce::StringArray::fromTokens (argv[4], ".", "")};
    if (fields.version.size() != 3)
    {
        std::cerr << "the version " << argv[4] << " is not MAJOR.MINOR.MICRO" << std::endl;
        return 2;
    }

    for (const auto* name : {"manifest.ttl", "dsp.ttl", "ui.ttl"})
    {
        const auto source = templates.getChildFile (juce::String (name) + ".in");
        if (!source.existsAsFile())
        {
            std::cerr << "no template " << source.getFullPathName() << std::endl;
            return 1;
        }
        if (!write (bundle.getChildFile (name), filled (source.loadFileAsString(), fields)))
            return 1;
    }

    // Comes last and uses no template, so the manifest that refers to this file is already written
    // by then.
    return write (bundle.getChildFile ("presets.ttl"), presetsText (fields.uri)) ? 0 : 1;
}
