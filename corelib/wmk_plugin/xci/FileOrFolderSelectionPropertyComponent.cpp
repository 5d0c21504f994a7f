/*
 * Puts a PluginFileOrFolderSelectionButton into a 25-pixel property row, handing it true, the
 * wildcard, and the getter and setter moved in.
 */
#include "wmk_plugin/xci/FileOrFolderSelectionPropertyComponent.h"

namespace wmk
{

FileOrFolderSelectionPropertyComponent::FileOrFolderSelectionPropertyComponent (
    const juce::String& name, const juce::String& wildcard,
    PluginFileOrFolderSelectionButton::FileGetter getFile, PluginFileOrFolderSelectionButton::FileSetter setFile)
    : juce::PropertyComponent (name, 25),
      button (true, wildcard, std::move (getFile), std::move (setFile))
{
    addAndMakeVisible (button);
}

} // namespace wmk
