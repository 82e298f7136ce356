#include "app/SettingsCleanup.h"

int removeStaleTemporarySettings (const juce::File& settingsFile, juce::Time now)
{
    // A write takes milliseconds; a minute leaves room for a slow disk.
    const auto oldest = now - juce::RelativeTime::minutes (1.0);
    const auto prefix = settingsFile.getFileNameWithoutExtension() + "_temp";
    const auto suffix = settingsFile.getFileExtension();
    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (settingsFile.getParentDirectory(), false,
                                                            prefix + "*" + suffix, juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();
        // The random part in hex, and the number the framework adds when that name is taken.
        const auto random = name.substring (prefix.length(), name.length() - suffix.length());

        if (name.startsWith (prefix) && name.endsWith (suffix) && random.isNotEmpty() &&
            random.containsOnly ("0123456789abcdef_") && entry.getModificationTime() < oldest &&
            entry.getFile().deleteFile())
            ++removed;
    }

    return removed;
}
