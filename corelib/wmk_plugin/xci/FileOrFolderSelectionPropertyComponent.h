#pragma once

#include "wmk_plugin/xci/PluginFileOrFolderSelectionButton.h"

namespace wmk
{

/** A property-panel row holding a folder selection control (see
    PluginFileOrFolderSelectionButton); the row's value lives wherever the two
    functions read and write it. Message thread only.
*/
class FileOrFolderSelectionPropertyComponent : public juce::PropertyComponent
{
public:
    FileOrFolderSelectionPropertyComponent (const juce::String& name, const juce::String& wildcard,
                                            PluginFileOrFolderSelectionButton::FileGetter getFile,
                                            PluginFileOrFolderSelectionButton::FileSetter setFile);

    /** The control shows what it last read or set; nothing to refresh. */
    void refresh() override {}

    PluginFileOrFolderSelectionButton& getButton() noexcept   { return button; }

private:
    PluginFileOrFolderSelectionButton button;

    JUCE_DECLARE_NON_COPYABLE (FileOrFolderSelectionPropertyComponent)
};

} // namespace wmk
