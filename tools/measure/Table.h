#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace measure
{
// A CSV table: header row, then one row per x value (or per labelled case).
class Table
{
public:
    explicit Table (juce::StringArray columnNames) { text << columnNames.joinIntoString (",") << "\n"; }

    void addRow (const std::vector<double>& values) { text << cellsOf (values).joinIntoString (",") << "\n"; }

    // A row whose first cell names the case, for a bar chart's labels; the label holds no comma.
    void addRow (const juce::String& label, const std::vector<double>& values)
    {
        jassert (!label.containsChar (','));
        auto cells = cellsOf (values);
        cells.insert (0, label);
        text << cells.joinIntoString (",") << "\n";
    }

    bool write (const juce::File& file) const { return file.replaceWithText (text, false, false, "\n"); }

private:
    static juce::StringArray cellsOf (const std::vector<double>& values)
    {
        juce::StringArray cells;

        for (auto value : values)
            cells.add (std::isfinite (value) ? juce::String (value, 5) : juce::String ("nan"));

        return cells;
    }

    juce::String text;
};
} // namespace measure
