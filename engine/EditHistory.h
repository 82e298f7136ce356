#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>

class KestrelProcessor;

// Undo and redo of what the user does in the editor. A control's gesture (a drag, a click, a typed value)
// is one step; a preset loaded, an A/B switch, a stage dropped on another slot is one step each. Steps
// hold the values before and after, so undoing a step puts back exactly what it changed.
//
// What a host does is not the user's gesture here: automation and a host's program change are not
// recorded (they arrive without the editor's gestures, or inside NotTheUsers), and a state the host
// restores starts a new history. An undone step then sets its parameters back to their values from
// before it, whatever the host did since, and tells the host as the editor would.
//
// It lives on the message thread and listens to the parameters' gestures only; the audio thread's
// value changes reach it as calls that do nothing.
class EditHistory : private juce::AudioProcessorParameter::Listener
{
public:
    explicit EditHistory (KestrelProcessor&);
    ~EditHistory() override;

    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;
    void clear();

    // A change of many parameters at once that the user asked for: one step from the settings before it
    // to the settings after it, the preset's name included.
    template <typename Change>
    void recordAsOneStep (Change&& change)
    {
        auto before = settingsNow();
        {
            const NotTheUsers scope (*this);
            change();
        }
        addSettingsStep (std::move (before), settingsNow());
    }

    // The A/B switch, done and recorded as a step (switching again undoes it).
    void switchCompareSlot();

    // Gestures within this scope are not the user's: a host's program change, a restore, history's own
    // replay of a step.
    class NotTheUsers
    {
    public:
        explicit NotTheUsers (EditHistory& h)
            : history (h)
        {
            ++history.ignoreDepth;
        }
        ~NotTheUsers() { --history.ignoreDepth; }
        NotTheUsers (const NotTheUsers&) = delete;
        NotTheUsers& operator= (const NotTheUsers&) = delete;

    private:
        EditHistory& history;
    };

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    std::unique_ptr<juce::XmlElement> settingsNow() const;
    void addSettingsStep (std::unique_ptr<juce::XmlElement> before, std::unique_ptr<juce::XmlElement> after);

    KestrelProcessor& processor;
    juce::UndoManager manager{30000, 200};
    std::vector<float> gestureStart;
    std::vector<char> inGesture; // not vector<bool>, whose elements are proxies
    int ignoreDepth = 0;
};
