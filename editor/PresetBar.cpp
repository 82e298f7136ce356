/*
 * Puts the processor's current preset on screen and turns the user's clicks into preset calls on
 * the processor. The bar keeps no preset state of its own beyond what it last showed: after an
 * action the processor is asked again through refresh(), which also picks up changes made
 * elsewhere. The arrows and the menu both end in load(), and the menu also leads to the save,
 * rename and delete dialogs. Those dialogs return at once and finish in callbacks, which hold the
 * bar through a SafePointer because it may be gone by the time the user answers.
 */
#include "editor/PresetBar.h"

#include "editor/Palette.h"
#include "editor/Tooltips.h"
#include "engine/KestrelProcessor.h"

PresetBar::PresetBar (KestrelProcessor& owner)
    : processor (owner)
{
    for (auto* button : {&previousButton, &nameButton, &nextButton, &compareButton})
    {
        button->setLookAndFeel (&buttonLookAndFeel);
        addAndMakeVisible (*button);
    }

    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    nameButton.onClick = [this] { showMenu(); };
    // The refresh() here shows the new slot and its preset name at once instead of at the editor's
    // next timer call.
    compareButton.onClick = [this]
    {
        processor.editHistory.switchCompareSlot();
        refresh();
    };

    previousButton.setTooltip (tooltipText ("PRESET_PREVIOUS"));
    nextButton.setTooltip (tooltipText ("PRESET_NEXT"));
    nameButton.setTooltip (tooltipText ("PRESET_MENU"));
    compareButton.setTooltip (tooltipText ("PRESET_COMPARE"));
    setTooltip (tooltipText ("PRESET_MENU"));

    // nameButton has no text until this call. lastShown starts empty and shownName() never returns
    // an empty string, so the first refresh() always fills the button.
    refresh();
}

PresetBar::~PresetBar()
{
    // buttonLookAndFeel is declared after the buttons and so is destroyed before them. Without
    // this loop the buttons would still point to it while it goes.
    for (auto* button : {&previousButton, &nameButton, &nextButton, &compareButton})
        button->setLookAndFeel (nullptr);
}

void PresetBar::resized()
{
    // Each call cuts its slice off what the earlier ones left, so the order sets the layout. At a
    // width of 200 the previous button takes 0 to 20, compare 174 to 200, next 150 to 170, and the
    // name gets the remaining 20 to 150 less 3 on each side, 124 wide.
    auto area = getLocalBounds();
    previousButton.setBounds (area.removeFromLeft (20));
    compareButton.setBounds (area.removeFromRight (26));
    area.removeFromRight (4);
    nextButton.setBounds (area.removeFromRight (20));
    nameButton.setBounds (area.reduced (3, 0));
}

void PresetBar::paint (juce::Graphics&) {}

juce::String PresetBar::shownName() const
{
    // The empty name is dealt with before the change mark, so "Default" and "(no preset)" never
    // carry a star. A preset named "Warm" reads "Warm *" once changed.
    const auto name = processor.getPresetName();
    if (name.isEmpty())
        return processor.hasDefaultSettings() ? "Default" : "(no preset)";
    return processor.isPresetChanged() ? name + " *" : name;
}

void PresetBar::refresh()
{
    // Called repeatedly by a timer, so the button is touched only when the text differs from the
    // last one shown.
    if (const auto shown = shownName(); shown != lastShown)
    {
        lastShown = shown;
        nameButton.setButtonText (shown);
    }

    if (const auto slotB = processor.isCompareSlotB();
        slotB != lastSlotB || compareButton.getButtonText().isEmpty())
    {
        lastSlotB = slotB;
        compareButton.setButtonText (slotB ? "B" : "A");
        // With a notification the button would run its onClick, which switches the compare slot
        // again.
        compareButton.setToggleState (slotB, juce::dontSendNotification);
    }
}

void PresetBar::step (int direction)
{
    const auto entries = allPresets();
    if (entries.empty())
        return;

    const auto current = processor.getPresetName();
    int index = -1;
    // The search stops at the first entry of that name, so with duplicate names the arrows
    // continue from the earlier one.
    for (int i = 0; i < (int) entries.size() && index < 0; ++i)
        if (entries[(size_t) i].name == current)
            index = i;

    // Unnamed default settings are the "Default" the name box shows.
    if (index < 0 && processor.hasDefaultSettings())
        index = 0;

    // Files that cannot be loaded are passed over.
    const auto count = (int) entries.size();
    // With no known position the start lies just outside the list: -1 going forward, so the first
    // try is entry 0, and count going back, so the first try is the last entry.
    int next = index < 0 ? (direction > 0 ? -1 : count) : index;
    for (int tries = 0; tries < count; ++tries)
    {
        // The remainder of a negative number is negative in C++, hence the added count. Stepping
        // back from 0 among 5 entries gives -1, then 4, the last one. The loop makes at most count
        // tries, so it ends even if no entry can be loaded; its last try from a known position is
        // that position itself, so a sole loadable preset is loaded again.
        next = ((next + direction) % count + count) % count;
        if (entries[(size_t) next].problem.isEmpty())
            return load (entries[(size_t) next]);
    }
}

void PresetBar::load (const PresetEntry& entry)
{
    juce::Result loaded = juce::Result::ok();
    // The lambda passes its result out by reference, so the check below relies on recordAsOneStep
    // running it before it returns. loaded needs a starting value because juce::Result has no
    // public default constructor.
    processor.editHistory.recordAsOneStep ([&] { loaded = processor.loadPreset (entry); });
    if (loaded.failed())
    {
        tellUser ("This preset cannot be loaded",
                  loaded.getErrorMessage() + ".\nThe settings are as they were.");
        return;
    }

    refresh();
}

// Depends on its arguments alone, so a menu can be built and examined without a bar or a
// processor.
juce::PopupMenu PresetBar::presetMenu (const std::vector<PresetEntry>& entries, const juce::String& current)
{
    // Both groups are collected in one pass and joined afterwards. An item's ID therefore stays
    // tied to its place in entries, however factory and user presets are mixed there.
    juce::PopupMenu factoryMenu, userMenu, menu;
    bool ticked = false, currentIsUsers = false;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        const bool loadable = entry.problem.isEmpty();
        // ticked lets only the first loadable match count as current. If a factory preset and a
        // later user preset share the name, the factory one gets the tick, currentIsUsers stays
        // false, and "Rename" and "Delete" are left out.
        const bool isCurrent = loadable && !ticked && entry.name == current;
        ticked = ticked || isCurrent;
        currentIsUsers = currentIsUsers || (isCurrent && entry.factoryIndex < 0);
        // A broken file's reason without its path, which the menu has no room for.
        const auto text = loadable ? entry.name
                                   : entry.name + " - cannot be loaded: " +
                                         entry.problem.fromFirstOccurrenceOf ("\" ", false, false);
        (entry.factoryIndex >= 0 ? factoryMenu : userMenu).addItem ((int) i + 1, text, loadable, isCurrent);
    }

    menu.addSectionHeader ("Factory presets");
    // Copies the items one by one, with their IDs, ticks and greyed state, so both groups appear
    // in one flat menu instead of as submenus.
    for (juce::PopupMenu::MenuItemIterator items (factoryMenu); items.next();)
        menu.addItem (items.getItem());
    menu.addSectionHeader ("Your presets");
    // The placeholder is disabled and has the ID -1, which can be neither an entry's index + 1 nor
    // one of the fixed command IDs.
    if (userMenu.getNumItems() == 0)
        menu.addItem (-1, "(none yet: \"Save as...\" keeps the current settings)", false);
    for (juce::PopupMenu::MenuItemIterator items (userMenu); items.next();)
        menu.addItem (items.getItem());
    menu.addSeparator();
    menu.addItem (saveAsId, "Save as...");
    if (currentIsUsers)
    {
        menu.addItem (renameId, "Rename \"" + current + "\"...");
        menu.addItem (deleteId, "Delete \"" + current + "\"...");
    }
    return menu;
}

void PresetBar::showMenu()
{
    // The callback takes copies of this list and of the name. A chosen ID then refers to the list
    // the menu was built from, even if preset files come or go while it is open.
    const auto entries = allPresets();
    const auto current = processor.getPresetName();

    presetMenu (entries, current)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (nameButton),
                        [this, entries, current] (int result)
                        {
                            if (result == saveAsId)
                                askToSaveAs();
                            else if (result == renameId)
                                askToRename (current);
                            else if (result == deleteId)
                                askToDelete (current);
                            else if (juce::isPositiveAndNotGreaterThan (result, (int) entries.size()))
                                load (entries[(size_t) result - 1]);
                        });
}

void PresetBar::askToSaveAs()
{
    // Nothing here deletes the window: the last argument of enterModalState() hands that to JUCE,
    // which does it after the callback has run. That is why the callback can still read the text
    // editor.
    auto* window = new juce::AlertWindow (
        "Save preset", "A name for the current settings:", juce::MessageBoxIconType::NoIcon, this);
    // A factory preset's name is never a user's: a free one is offered in its place.
    const auto current = processor.getPresetName();
    window->addTextEditor ("name", isFactoryPresetName (current) ? freePresetName (current) : current);
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    const juce::Component::SafePointer<PresetBar> bar (this);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [bar, window] (int result)
                                 {
                                     // 1 is the value given to the "Save" button and 0 to
                                     // "Cancel". Passing false for overwrite makes saveAs() ask
                                     // before it replaces a file.
                                     if (bar != nullptr && result == 1)
                                         bar->saveAs (window->getTextEditorContents ("name"), false);
                                 }),
                             true);
}

// May run twice for one save. The first pass has overwrite false and stops at the question if the
// file exists; "Replace" then calls it again with true, which skips the question.
void PresetBar::saveAs (const juce::String& name, bool overwrite)
{
    const auto file = userPresetFile (name);

    // An empty File is how userPresetFile() reports a name it cannot turn into a file name.
    if (file == juce::File())
    {
        tellUser ("Not saved", "\"" + name + "\" cannot be a preset's name: use letters or digits.");
        return;
    }

    if (file.exists() && !overwrite)
    {
        const juce::Component::SafePointer<PresetBar> bar (this);
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace preset?",
                                            "A preset \"" + name + "\" exists already (" +
                                                file.getFullPathName() +
                                                "). Replace it with the current settings?",
                                            "Replace", "Cancel", this,
                                            juce::ModalCallbackFunction::create (
                                                [bar, name] (int result)
                                                {
                                                    if (bar != nullptr && result == 1)
                                                        bar->saveAs (name, true);
                                                }));
        // The question box returns at once, so without this return the save would go ahead before
        // the user has answered.
        return;
    }

    if (const auto saved = processor.saveUserPreset (name, overwrite); saved.failed())
        tellUser ("Not saved", saved.getErrorMessage() + ".");

    refresh();
}

void PresetBar::askToRename (const juce::String& name)
{
    // As in askToSaveAs(), JUCE deletes this window once the callback is done.
    auto* window = new juce::AlertWindow (
        "Rename preset", "A new name for \"" + name + "\":", juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", name);
    window->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    const juce::Component::SafePointer<PresetBar> bar (this);
    // The old name is captured by value when the dialog opens, so the rename applies to the preset
    // named in the dialog even if another one is loaded meanwhile.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [bar, window, name] (int result)
                                 {
                                     if (bar == nullptr || result != 1)
                                         return;
                                     if (const auto renamed = bar->processor.renameUserPreset (
                                             name, window->getTextEditorContents ("name"));
                                         renamed.failed())
                                         bar->tellUser ("Not renamed", renamed.getErrorMessage() + ".");
                                     bar->refresh();
                                 }),
                             true);
}

// Shows the full path so that the user sees which file would go. Cancelling leaves before
// refresh(), while a failed deletion is reported and still followed by it.
void PresetBar::askToDelete (const juce::String& name)
{
    const juce::Component::SafePointer<PresetBar> bar (this);
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::QuestionIcon, "Delete preset?",
        "Delete your preset \"" + name + "\" (" + userPresetFile (name).getFullPathName() +
            ")? The current settings stay as they are.",
        "Delete", "Cancel", this,
        juce::ModalCallbackFunction::create (
            [bar, name] (int result)
            {
                if (bar == nullptr || result != 1)
                    return;
                if (const auto deleted = bar->processor.deleteUserPreset (name); deleted.failed())
                    bar->tellUser ("Not deleted", deleted.getErrorMessage() + ".");
                bar->refresh();
            }));
}

// Does not wait for the box to be closed, so callers carry on at once, for instance with their
// refresh().
void PresetBar::tellUser (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK",
                                            this);
}
