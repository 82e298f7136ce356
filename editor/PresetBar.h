#pragma once

#include "editor/LookAndFeels.h"
#include "engine/Presets.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KestrelProcessor;

// The preset control under "Render HQ": the current preset's name (with a mark once a knob moved away
// from it), previous and next, a menu of the factory's and the user's presets with "Save as...", and
// A/B compare. It reads and writes the processor's presets only; the parameters follow as usual.
class PresetBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit PresetBar (KestrelProcessor&);
    ~PresetBar() override;

    void resized() override;
    void paint (juce::Graphics&) override;

    // Brings the name, the mark and the A/B slot up to date; called by the editor's timer.
    void refresh();

    // What the name box shows: the preset's name, "*" after it once changed, "Default" for the factory's
    // default settings under no name, "(no preset)" otherwise.
    juce::String shownName() const;

    // The menu for these presets with `current` loaded: the factory's and the user's, the one loaded
    // ticked (one entry only), files that cannot be loaded greyed with the reason, "Save as...", and
    // "Rename"/"Delete" for a loaded user preset. Item IDs: an entry's index + 1, or the ones below.
    static constexpr int saveAsId = 100000, renameId = 100001, deleteId = 100002;
    static juce::PopupMenu presetMenu (const std::vector<PresetEntry>& entries, const juce::String& current);

    // The presets the arrows step through: the factory's, then the user's.
    void step (int direction);
    void load (const PresetEntry&);
    void showMenu();
    void askToSaveAs();

    juce::TextButton previousButton{"<"}, nameButton, nextButton{">"}, compareButton{"A"};

private:
    void saveAs (const juce::String& name, bool overwrite);
    void askToRename (const juce::String& name);
    void askToDelete (const juce::String& name);
    void tellUser (const juce::String& title, const juce::String& message);

    KestrelProcessor& processor;
    RatioButtonLookAndFeel buttonLookAndFeel;
    juce::String lastShown;
    bool lastSlotB = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
