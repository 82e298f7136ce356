/*
 * Turns the command line's setting options into parameter values on the processor, and renders
 * parameters and presets as text listings. Control enters at configureProcessor, which loads a
 * starting point from a state file or a preset and then lays the single settings over it. Each
 * setting is split, looked up in parameterTable, converted by readValue to a raw value and handed
 * to the processor's parameter. A refusal comes back as a Problem holding the exit code and
 * message, while things worth telling that do not stop the work go to notes. The text helpers are
 * shared, so error messages and listings describe switches and numbers in the same way.
 */
#include "tools/render/Settings.h"

#include "engine/FetStage.h"
#include "engine/KestrelProcessor.h"
#include "engine/StateText.h"
#include "tools/render/Console.h"

#include <charconv>

namespace render
{
namespace
{
// In table order; applySetting searches this list for IDs close to a mistyped one.
juce::StringArray allParameterIds()
{
    juce::StringArray ids;

    for (const auto& spec : parameterTable)
        ids.add (spec.id);

    return ids;
}

// Accepts a text only if the whole of it, apart from surrounding blanks, is one finite number.
// "1e3" gives 1000, while "12:1" gives none because parsing stops at the colon, which lets
// readValue go on to treat it as a choice's name.
std::optional<double> parseNumber (const juce::String& text)
{
    auto digits = text.trim().toStdString();

    // std::from_chars takes a leading minus but refuses a plus, so "+6" has to lose its sign
    // first.
    if (!digits.empty() && digits.front() == '+')
        digits.erase (0, 1);

    double value = 0.0;
    const auto* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars (digits.data(), end, value);

    // from_chars reads "inf" and "nan" without an error, so the finite test is what keeps them
    // out. A figure too large for a double, such as 1e999, is caught by the error code.
    if (digits.empty() || error != std::errc() || stop != end || !std::isfinite (value))
        return std::nullopt;

    return value;
}

// The names a switch takes besides 0 and 1: the editor's where it names the states, else on and off.
juce::StringArray switchNames (const ParameterSpec& spec)
{
    // The name for off comes first, so a name's index is also the switch's raw value; readValue
    // and valueText rely on that order. A spec with only one of the two labels gets the plain
    // pair.
    if (spec.offLabel != nullptr && spec.onLabel != nullptr)
        return {spec.offLabel, spec.onLabel};

    return {"off", "on"};
}

// Returns a phrase without a full stop, worded to follow "takes" or "which is" in readValue's
// messages.
juce::String rangeDescription (const ParameterSpec& spec)
{
    switch (spec.type)
    {
        case ParameterType::choice:
        {
            const auto choices = spec.choices();
            auto text = "a choice index from 0 to " + juce::String (choices.size() - 1);

            // Up to ten names are given in full. With twelve, the text shows the first two and the
            // last, after "from 0 to 11".
            if (choices.size() <= 10)
                text << " (" << choices.joinIntoString (", ") << ")";
            else
                text << " or its name (" << choices[0] << ", " << choices[1] << ", ..., "
                     << choices.strings.getLast() << ")";

            return text;
        }
        case ParameterType::toggle:
        {
            const auto names = switchNames (spec);
            return "a switch, 0 (" + names[0] + ") or 1 (" + names[1] + ")";
        }
        case ParameterType::floating:
            break;
    }

    return "from " + formatNumber (spec.start) + " to " + formatNumber (spec.end);
}

Failure badSetting (const juce::String& setting, const juce::String& why)
{
    return {usageError, "--set " + setting + ": " + why};
}

// " Did you mean SAT_TYPE=Odd?", each setting as it is typed: quoted where a shell would take its ">" or
// spaces for its own. Empty without settings.
juce::String didYouMean (const juce::StringArray& settings)
{
    // The result brings its own leading space, so callers append it straight after a full stop and
    // an empty list adds nothing.
    if (settings.isEmpty())
        return {};

    juce::StringArray typed;

    // The whole setting is quoted, not just its value, so that it can be pasted after --set as it
    // stands.
    for (const auto& setting : settings)
        typed.add (setting.containsAnyOf (" \t<>|&;()$`\\\"'*?[#~") ? "'" + setting + "'" : setting);

    return " Did you mean " + listOfAlternatives (typed) + "?";
}

// The settings of one ID to each of the values.
juce::StringArray settingsOf (const juce::String& id, const juce::StringArray& values)
{
    juce::StringArray settings;

    for (const auto& value : values)
        settings.add (id + "=" + value);

    return settings;
}

// Turns the text of a --set value into the parameter's raw value, or says why it cannot.
Problem readValue (const ParameterSpec& spec, const juce::String& setting, const juce::String& text,
                   float& value)
{
    const juce::String id (spec.id);
    // Parsed once for the three types, which differ in what a missing number means: a choice then
    // tries its names, a switch has tried its words already, and a floating parameter refuses the
    // text.
    const auto number = parseNumber (text);

    switch (spec.type)
    {
        case ParameterType::choice:
        {
            const auto choices = spec.choices();

            // Names are compared only when the text is not a number. A number is thus always an
            // index: for a choice named "4", the text 4 selects the entry at index 4, whatever its
            // name.
            if (!number.has_value())
            {
                for (int i = 0; i < choices.size(); ++i)
                    if (choices[i].equalsIgnoreCase (text))
                    {
                        // A choice's raw value is its index in spec.choices(), so the order of
                        // that list gives the numbers their meaning.
                        value = (float) i;
                        return std::nullopt;
                    }

                return badSetting (setting, "\"" + text + "\" is neither a number nor one of " + id +
                                                "'s choices; " + id + " takes " + rangeDescription (spec) +
                                                "." +
                                                didYouMean (settingsOf (id, closestMatches (text, choices))) +
                                                " --list-params lists the choices.");
            }

            // "12" for "12:1" is a near miss too.
            if (*number != std::floor (*number) || *number < 0 || *number > choices.size() - 1)
                return badSetting (setting, formatNumber (*number) + " is outside the range of " + id +
                                                ", which takes " + rangeDescription (spec) + "." +
                                                didYouMean (settingsOf (id, closestMatches (text, choices))));

            // By here the number is whole and between 0 and the last index; 2.5 was refused rather
            // than rounded.
            value = (float) *number;
            return std::nullopt;
        }
        case ParameterType::toggle:
        {
            const auto word = text.trim().toLowerCase();

            const auto names = switchNames (spec);

            // Words go first and the number last, so "1.0" passes as 1 through the numeric test
            // and 0.5 is refused. A refused number gets no suggestion, since the names on offer
            // are only near misses for a mistyped word.
            if (word == "on" || word == "true" || word == "yes" || word == names[1].toLowerCase())
                value = 1.0f;
            else if (word == "off" || word == "false" || word == "no" || word == names[0].toLowerCase())
                value = 0.0f;
            else if (number.has_value() && (*number == 0.0 || *number == 1.0))
                value = (float) *number;
            else
                return badSetting (setting,
                                   "\"" + text + "\" is outside the range of " + id + ", which is " +
                                       rangeDescription (spec) + "." +
                                       (number.has_value()
                                            ? juce::String()
                                            : didYouMean (settingsOf (id, closestMatches (text, names)))));

            return std::nullopt;
        }
        case ParameterType::floating:
            break;
    }

    if (!number.has_value())
        return badSetting (setting, "\"" + text + "\" is not a number; " + id + " takes a number " +
                                        rangeDescription (spec) + ".");

    // Both ends of the range are allowed. Steps are not looked at here: applySetting compares the
    // stored value with this one afterwards and adds a note if they differ.
    if (*number < spec.start || *number > spec.end)
        return badSetting (setting, formatNumber (*number) + " is outside the range of " + id +
                                        ", which is " + rangeDescription (spec) + ".");

    value = (float) *number;
    return std::nullopt;
}

// Lays out "index = name" entries in as many columns as fit a terminal line.
juce::String choiceTable (const juce::StringArray& choices, const juce::String& indent)
{
    juce::StringArray entries;
    int width = 0;

    for (int i = 0; i < choices.size(); ++i)
    {
        entries.add (juce::String (i).paddedLeft (' ', 3) + " = " + choices[i]);
        width = std::max (width, entries.strings.getLast().length());
    }

    // Two spaces separate the columns. With an indent of 24 and a widest entry of 18, (100 - 24) /
    // (18 + 2) gives 3 entries a line. The lower bound of 1 keeps a very long name from making
    // this zero, which would break the remainders taken below.
    const int perLine = std::max (1, (100 - indent.length()) / (width + 2));
    juce::String text;

    for (int i = 0; i < entries.size(); ++i)
    {
        // The last entry of a row is left unpadded and ends the line, and so does the last entry
        // of all. With 7 entries, 3 to a line, the line breaks follow indices 2, 5 and 6.
        const bool lastOnLine = (i + 1) % perLine == 0 || i + 1 == entries.size();
        text << (i % perLine == 0 ? indent : juce::String())
             << (lastOnLine ? entries[i] : entries[i].paddedRight (' ', width + 2))
             << (lastOnLine ? "\n" : "");
    }

    return text;
}

// A scale whose number runs against the time it sets; the listing says so under its row.
struct BackwardsScale
{
    const char* id;
    // The noun scaleNote puts after "the slowest".
    const char* what;
    // Takes the parameter's raw value, not the 0 to 1 form, and returns seconds as timeText
    // expects.
    float (*seconds) (float scale);
};

// An entry here is what gives a parameter its note. The start of its range must be the slow end,
// because scaleNote words it that way without comparing the two times.
const BackwardsScale backwardsScales[] = {
    {ParamIDs::fetAttack, "attack", fetAttackSeconds},
    {ParamIDs::fetRelease, "release", fetReleaseSeconds},
};

// To a hundredth of its unit: the times are worked out in float.
juce::String timeText (double seconds)
{
    const auto hundredths = [] (double value) { return formatNumber (std::round (value * 100.0) / 100.0); };
    // The unit is chosen before rounding: 0.0008 becomes "0.8 ms" and 1.1 becomes "1.1 s".
    return seconds < 1.0 ? hundredths (seconds * 1000.0) + " ms" : hundredths (seconds) + " s";
}

// "runs backwards: 1 is the slowest attack (0.8 ms), 7 the fastest (0.02 ms)", or empty.
juce::String scaleNote (const ParameterSpec& spec)
{
    // The juce::String makes this a comparison of the text of the IDs instead of their addresses.
    for (const auto& scale : backwardsScales)
        if (juce::String (spec.id) == scale.id)
            return "runs backwards: " + formatNumber (spec.start) + " is the slowest " + scale.what + " (" +
                   timeText (scale.seconds (spec.start)) + "), " + formatNumber (spec.end) +
                   " the fastest (" + timeText (scale.seconds (spec.end)) + ")";

    return {};
}

const char* unitText (ParameterUnit unit)
{
    switch (unit)
    {
        case ParameterUnit::decibels:
            return "dB";
        case ParameterUnit::hertz:
            return "Hz";
        case ParameterUnit::percent:
            return "%";
        case ParameterUnit::none:
            break;
    }

    return "";
}

// Takes a raw value, not the 0 to 1 form hosts use; describeParameters converts the default before
// calling.
juce::String valueText (const ParameterSpec& spec, float rawValue)
{
    switch (spec.type)
    {
        case ParameterType::choice:
        {
            // The index is rounded and held within the list, so a value slightly off a whole
            // number still finds its name. The number in front is printed as it came.
            const auto choices = spec.choices();
            return formatNumber (rawValue) + " (" +
                   choices[juce::jlimit (0, choices.size() - 1, juce::roundToInt (rawValue))] + ")";
        }
        case ParameterType::toggle:
        {
            const auto names = switchNames (spec);
            return rawValue > 0.5f ? "1 (" + names[1] + ")" : "0 (" + names[0] + ")";
        }
        case ParameterType::floating:
            break;
    }

    return formatNumber (rawValue);
}
} // namespace

// Whole numbers below a thousand million print without a decimal point, so 48000 gives "48000".
// Others get four decimals and lose the idle ones: 0.5 goes from "0.5000" to "0.5". Zeros must be
// trimmed before the point: 2.00001 goes from "2.0000" through "2." to "2", and the point keeps
// the trimming away from the zeros of the whole part.
juce::String formatNumber (double value)
{
    if (value == std::round (value) && std::abs (value) < 1.0e9)
        return juce::String ((juce::int64) value);

    return juce::String (value, 4).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

// Stops at the first problem. Whatever was applied before it stays on the processor, so a caller
// should not render after a failure.
Problem configureProcessor (KestrelProcessor& processor, const Options& options, Notes& notes)
{
    // Tested before anything is loaded, so this refusal leaves the processor as it was.
    if (options.stateFile.has_value() && options.presetName.has_value())
        return Failure{usageError, "--state and --preset both give the starting settings; use one of them."};

    if (options.stateFile.has_value())
        if (auto problem = loadState (processor, *options.stateFile, notes))
            return problem;

    if (options.presetName.has_value())
        if (auto problem = loadPreset (processor, *options.presetName))
            return problem;

    // These come after the state or preset, which would otherwise overwrite them. They apply in
    // the order given, so with DRIVE=20 and then DRIVE=50 the second one stands.
    for (const auto& setting : options.settings)
        if (auto problem = applySetting (processor, setting, notes))
            return problem;

    return std::nullopt;
}

// Accepts the binary form a host stores or the bare XML text. The processor is touched only by the
// final call, after every check has passed, so a refused file leaves its settings unchanged.
Problem loadState (KestrelProcessor& processor, const juce::File& stateFile, Notes& notes)
{
    const auto name = stateFile.getFullPathName();

    if (!stateFile.existsAsFile())
        return Failure{fileError, "--state " + name + ": no such file."};

    // Checked before reading, so that an audio file passed by mistake is not read whole.
    if (stateFile.getSize() > (juce::int64) (maximumStateTextBytes + stateWrapperBytes))
        return Failure{fileError,
                       "--state " + name + ": " + describeStateTextProblem (StateTextProblem::tooLarge)};

    juce::MemoryBlock data;

    if (!stateFile.loadFileAsData (data))
        return Failure{fileError, "--state " + name + ": cannot be read; check its permissions."};

    if (data.isEmpty())
        return Failure{fileError, "--state " + name + ": the file is empty; give a saved state."};

    const auto expectedTag = processor.parameters.state.getType().toString();
    const auto binaryText = binaryStateText (data.getData(), data.getSize());
    const bool binaryForm = binaryText.has_value();
    // For a plain XML file this view points into data, so it must not be used once copyXmlToBinary
    // has rewritten that block.
    const auto text =
        binaryText.value_or (std::string_view (static_cast<const char*> (data.getData()), data.getSize()));

    // The check runs on the raw text, ahead of either parser, and covers both forms of the file.
    if (const auto problem = checkStateText (text.data(), text.size()); problem != StateTextProblem::none)
        return Failure{fileError,
                       "--state " + name + ": not read, since " + describeStateTextProblem (problem)};

    auto xml = binaryForm ? readStateXmlFromBinary (data.getData(), (int) data.getSize())
                          : juce::parseXML (data.toString());

    if (xml == nullptr)
        return Failure{fileError, "--state " + name +
                                      ": not a saved state. Give the file the plug-in or the "
                                      "standalone application's \"Save current state...\" wrote, or a \"" +
                                      expectedTag + "\" XML document."};

    // Well-formed XML is not enough: the root tag must match the processor's own state type.
    if (!hasStateRootTag (*xml, processor.parameters.state.getType()))
        return Failure{fileError, "--state " + name + ": holds a <" + xml->getTagName() +
                                      "> document, not a \"" + expectedTag +
                                      "\" state; is it a state of another plug-in?"};

    // An unknown ID is reported but does not stop the load, so a state with two of them yields two
    // notes and is still restored.
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        if (processor.parameters.getParameter (child->getStringAttribute ("id")) == nullptr)
            notes.add ("--state " + stateFile.getFileName() + ": ignored the unknown parameter ID \"" +
                       child->getStringAttribute ("id") + "\".");

    // Restore through the plug-in's own function, so the file means exactly what it means to a host.
    if (!binaryForm)
        juce::AudioProcessor::copyXmlToBinary (*xml, data);

    // In both cases data now holds the binary form: either as read from the file or as converted
    // just above.
    processor.setStateInformation (data.getData(), (int) data.getSize());
    return std::nullopt;
}

// Checks the form, the ID and the value in that order, and changes the parameter only once all
// three have passed.
Problem applySetting (KestrelProcessor& processor, const juce::String& setting, Notes& notes)
{
    // The split is at the first "=", so any further one belongs to the value. "DRIVE = 50" is
    // accepted too, since both halves are trimmed.
    const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();

    if (!setting.contains ("=") || id.isEmpty() || text.isEmpty())
        return badSetting (setting, "expected ID=VALUE, for example --set DRIVE=50.");

    const auto* spec = findParameterSpec (id);

    if (spec == nullptr)
    {
        // Each suggestion keeps the value that was typed, so DRVE=50 can be answered with a
        // complete DRIVE=50.
        juce::StringArray suggestions;

        for (const auto& match : closestMatches (id, allParameterIds()))
            suggestions.add (match + "=" + text);

        return badSetting (setting, "unknown parameter ID \"" + id + "\"." + didYouMean (suggestions) +
                                        " --list-params lists every ID.");
    }

    float value = 0.0f;

    if (auto problem = readValue (*spec, setting, text, value))
        return problem;

    auto* parameter = processor.parameters.getParameter (spec->id);
    // The host-facing setter works on a 0 to 1 scale, while readValue delivers the raw value,
    // hence the conversion.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

    // Float parameters move in steps; say so when the stored value is not the one asked for.
    const float stored = processor.parameters.getRawParameterValue (spec->id)->load();
    const auto& range = parameter->getNormalisableRange();

    // The tolerance is a ten-thousandth of the range, which hides float rounding: for 0 to 100 it
    // is 0.01. With steps of 0.1, asking for 50.04 stores 50, and the gap of 0.04 brings the note.
    if (std::abs (stored - value) > 1.0e-4f * (range.end - range.start))
        notes.add ("--set " + setting + ": stored as " + formatNumber (stored) + ", since " + id +
                   " moves in steps of " + formatNumber (range.interval) + ".");

    return std::nullopt;
}

// Writes the bytes the processor gives a host for its own saved sessions, the counterpart of the
// setStateInformation call in loadState.
Problem saveState (KestrelProcessor& processor, const juce::File& file, bool overwrite)
{
    const auto name = file.getFullPathName();

    if (auto refused = checkFileToWrite (file, "--save-state " + name, overwrite))
        return refused;

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // JUCE writes the data to a temporary file and then swaps it in, so a write that fails leaves
    // an existing file in place.
    if (!file.replaceWithData (state.getData(), state.getSize()))
        return Failure{fileError,
                       "--save-state " + name + ": cannot be written; check the folder's permissions."};

    return std::nullopt;
}

// Builds one row per entry of parameterTable, in table order, with choice names and scale notes on
// extra lines beneath. Nothing on the processor is changed.
juce::String describeParameters (KestrelProcessor& processor, bool withCurrentValues)
{
    constexpr int idWidth = 22, nameWidth = 22, unitWidth = 4, rangeWidth = 34, defaultWidth = 30;
    // The width of the ID column plus its two-space gap, so the extra lines start under the Name
    // column.
    const auto choiceIndent = juce::String::repeatedString (" ", idWidth + 2);

    // Heading and rows both pass through here, which keeps their columns aligned. Padding never
    // shortens a text, so an entry wider than its column pushes the rest of its row to the right.
    auto line = [&] (const juce::String& id, const juce::String& name, const juce::String& unit,
                     const juce::String& range, const juce::String& defaultValue, const juce::String& value)
    {
        auto text = id.paddedRight (' ', idWidth) + "  " + name.paddedRight (' ', nameWidth) + "  " +
                    unit.paddedRight (' ', unitWidth) + "  " + range.paddedRight (' ', rangeWidth) + "  ";
        text +=
            withCurrentValues ? defaultValue.paddedRight (' ', defaultWidth) + "  " + value : defaultValue;
        // The last column may be padded or empty; trimming removes the blanks that would trail on
        // the line.
        return text.trimEnd() + "\n";
    };

    juce::String text = line ("ID", "Name", "Unit", "Range (raw value)", "Default", "Value");

    for (const auto& spec : parameterTable)
    {
        const auto* parameter = processor.parameters.getParameter (spec.id);
        // Filled only for choice parameters, and so also the sign that a table of names follows
        // the row.
        std::optional<juce::StringArray> choices;
        juce::String rangeText;

        switch (spec.type)
        {
            case ParameterType::toggle:
                rangeText = "switch: 0 or 1";
                break;
            case ParameterType::choice:
                choices = spec.choices();
                rangeText = "choice: 0 to " + juce::String (choices->size() - 1);
                break;
            case ParameterType::floating:
                rangeText = formatNumber (spec.start) + " to " + formatNumber (spec.end) + ", step " +
                            formatNumber (spec.interval);
                break;
        }

        // The default is held on the 0 to 1 scale and has to be converted back, whereas
        // getRawParameterValue already gives the raw figure.
        text << line (spec.id, spec.name, unitText (spec.unit), rangeText,
                      valueText (spec, parameter->convertFrom0to1 (parameter->getDefaultValue())),
                      valueText (spec, processor.parameters.getRawParameterValue (spec.id)->load()));

        if (choices.has_value())
            text << choiceTable (*choices, choiceIndent);

        if (const auto note = scaleNote (spec); note.isNotEmpty())
            text << choiceIndent << note << "\n";
    }

    return text;
}
Problem loadPreset (KestrelProcessor& processor, const juce::String& name)
{
    const auto candidates = allPresets();
    // An exact match comes first, so names that differ only in case can each be reached by typing
    // them precisely.
    auto found = std::find_if (candidates.begin(), candidates.end(),
                               [&] (const PresetEntry& c) { return c.name == name; });
    // Ignoring case is allowed only if it leaves a single candidate. With presets "Warm" and
    // "WARM", typing "warm" counts two and is refused instead of picking one by list order.
    if (found == candidates.end())
        if (std::count_if (candidates.begin(), candidates.end(),
                           [&] (const PresetEntry& c) { return c.name.equalsIgnoreCase (name); }) == 1)
            found = std::find_if (candidates.begin(), candidates.end(),
                                  [&] (const PresetEntry& c) { return c.name.equalsIgnoreCase (name); });

    if (found == candidates.end())
    {
        juce::StringArray names;
        for (const auto& c : candidates)
            names.add (c.name);
        const auto close = closeMatches (name, names);
        return Failure{usageError,
                       "No preset \"" + name + "\"" +
                           (close.isEmpty() ? juce::String (".")
                                            : "; did you mean \"" + close.joinIntoString ("\", \"") + "\"?") +
                           " --list-presets shows every preset."};
    }

    // An unknown name is a usage error, but a preset that is listed and then fails to load is a
    // file error, so the two give different exit codes.
    if (const auto loaded = processor.loadPreset (*found); loaded.failed())
        return Failure{fileError, "The preset cannot be used: " + loaded.getErrorMessage() + "."};

    return std::nullopt;
}

// One line per preset, with a tab between the name and its status. An index of 0 or more marks a
// factory preset; for the others, an empty problem text decides between showing the file's path
// and showing the reason it cannot be loaded.
juce::String describePresets()
{
    juce::String text;
    for (const auto& entry : allPresets())
        text << entry.name
             << (entry.factoryIndex >= 0   ? juce::String ("\tfactory")
                 : entry.problem.isEmpty() ? "\tyours: " + entry.file.getFullPathName()
                                           : "\tbroken, cannot be loaded: " + entry.problem)
             << "\n";
    return text;
}
} // namespace render
