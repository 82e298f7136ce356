/*
 * Turns finished parameter gestures, whole-settings changes and compare-slot switches into steps
 * kept by a juce::UndoManager. The change itself is made outside the step, so handing a step to
 * the manager only stores it, and later undo and redo calls drive the processor from the values
 * the step holds. Replays run inside a NotTheUsers scope, which raises ignoreDepth, so the
 * gestures they cause return early from parameterGestureChanged instead of becoming new steps.
 */
#include "engine/EditHistory.h"

#include "engine/KestrelProcessor.h"

namespace
{
// A step that has already happened when it is recorded: the undo manager's first perform does nothing.
class RecordedStep : public juce::UndoableAction
{
public:
    bool perform() override
    {
        // The first call clears the flag and reports success, since the manager keeps an action
        // only if perform returns true. Each later call is a real redo.
        if (std::exchange (done, false))
            return true;
        redo();
        return true;
    }

    bool undo() override
    {
        undoStep();
        return true;
    }

protected:
    virtual void redo() = 0;
    virtual void undoStep() = 0;

private:
    bool done = true;
};

// One parameter moved by one gesture; replayed as a gesture, so the host hears of it as of the editor's.
class ParameterStep final : public RecordedStep
{
public:
    ParameterStep (KestrelProcessor& p, EditHistory& h, int index, float from, float to)
        : processor (p)
        , history (h)
        , parameterIndex (index)
        , before (from)
        , after (to)
    {
    }

private:
    void redo() override { set (after); }
    void undoStep() override { set (before); }

    void set (float normalised)
    {
        // The gesture calls below come back to the history's own listener; without this scope an
        // undo would try to record itself as a new step.
        const EditHistory::NotTheUsers scope (history);
        auto* parameter = processor.getParameters()[parameterIndex];
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }

    KestrelProcessor& processor;
    EditHistory& history;
    int parameterIndex;
    float before, after;
};

// Every parameter and the preset's name at once: a preset loaded.
class SettingsStep final : public RecordedStep
{
public:
    SettingsStep (KestrelProcessor& p, EditHistory& h, std::unique_ptr<juce::XmlElement> from,
                  std::unique_ptr<juce::XmlElement> to)
        : processor (p)
        , history (h)
        , before (std::move (from))
        , after (std::move (to))
    {
    }

private:
    void redo() override { restore (*after); }
    void undoStep() override { restore (*before); }

    void restore (const juce::XmlElement& settings)
    {
        const EditHistory::NotTheUsers scope (history);
        processor.restoreSettings (settings);
    }

    KestrelProcessor& processor;
    EditHistory& history;
    std::unique_ptr<juce::XmlElement> before, after;
};

// The A/B switch: a second switch undoes it, and the inactive slot gets back what it held before (the
// first switch fills it).
class CompareStep final : public RecordedStep
{
public:
    // The slot is copied during construction, so the step has to be created before the processor
    // switches.
    CompareStep (KestrelProcessor& p, EditHistory& h)
        : processor (p)
        , history (h)
        , otherSlotBefore (p.copyOtherCompareSlot())
    {
    }

private:
    void redo() override
    {
        const EditHistory::NotTheUsers scope (history);
        processor.switchCompareSlot();
    }

    void undoStep() override
    {
        const EditHistory::NotTheUsers scope (history);
        // Switching back comes first, so that the slot overwritten next is the one that was
        // inactive before the step. It gets a copy because the step needs its own again if it is
        // redone and undone once more.
        processor.switchCompareSlot();
        processor.setOtherCompareSlot (
            otherSlotBefore != nullptr ? std::make_unique<juce::XmlElement> (*otherSlotBefore) : nullptr);
    }

    KestrelProcessor& processor;
    EditHistory& history;
    std::unique_ptr<juce::XmlElement> otherSlotBefore;
};
} // namespace

EditHistory::EditHistory (KestrelProcessor& owner)
    : processor (owner)
{
    const auto& parameters = processor.getParameters();
    gestureStart.assign ((size_t) parameters.size(), 0.0f);
    inGesture.assign ((size_t) parameters.size(), 0);
    // Listening starts last, when both arrays already have an entry for each parameter index.
    for (auto* parameter : parameters)
        parameter->addListener (this);
}

EditHistory::~EditHistory()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

bool EditHistory::undo()
{
    return manager.undo();
}

bool EditHistory::redo()
{
    return manager.redo();
}

bool EditHistory::canUndo() const
{
    return manager.canUndo();
}

bool EditHistory::canRedo() const
{
    return manager.canRedo();
}

void EditHistory::clear()
{
    manager.clearUndoHistory();
    // Forgets gestures still in progress: their end then finds 0 and records nothing, so no step
    // starts from a value older than the clear.
    std::fill (inGesture.begin(), inGesture.end(), 0);
}

void EditHistory::switchCompareSlot()
{
    // A new transaction keeps this step apart from the previous one, so one undo reverts just the
    // switch.
    manager.beginNewTransaction();
    manager.perform (new CompareStep (processor, *this));
    const NotTheUsers scope (*this);
    processor.switchCompareSlot();
}

void EditHistory::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    const auto index = (size_t) parameterIndex;
    // A negative index becomes a huge size_t, so the one comparison rejects it too.
    if (ignoreDepth > 0 || index >= inGesture.size())
        return;

    const auto value = processor.getParameters()[parameterIndex]->getValue();
    if (gestureIsStarting)
    {
        gestureStart[index] = value;
        inGesture[index] = 1;
        return;
    }

    // Closes the gesture and drops an end without a start, or one that finishes where it began:
    // 0.25 dragged to 0.75 and back leaves no step, while stopping at 0.75 records 0.25 to 0.75.
    if (std::exchange (inGesture[index], 0) == 0 || value == gestureStart[index])
        return;

    manager.beginNewTransaction();
    manager.perform (new ParameterStep (processor, *this, parameterIndex, gestureStart[index], value));
}

std::unique_ptr<juce::XmlElement> EditHistory::settingsNow() const
{
    return processor.createPresetState (processor.getPresetName());
}

void EditHistory::addSettingsStep (std::unique_ptr<juce::XmlElement> before,
                                   std::unique_ptr<juce::XmlElement> after)
{
    // Both pointers must be non-null. Equal settings leave no step; with false, attributes in a
    // different order count as a difference.
    if (before->isEquivalentTo (after.get(), false))
        return;
    manager.beginNewTransaction();
    manager.perform (new SettingsStep (processor, *this, std::move (before), std::move (after)));
}
