#include "CategoryButton.h"
#include "AsyncMenu.h"

#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/xci/LookColours.h"

#include <sys/stat.h>

CategoryButton::CategoryButton (const wmk::ObjConfig& c, const juce::File& categoriesFile)
    : juce::Button ("CAT"), config (c)
{
    fileUsable = readCategories (categoriesFile, categories);
}

bool CategoryButton::readCategories (const juce::File& file, juce::StringArray& out)
{
    out.clear();

    if (file.getFullPathName().isEmpty() || ! file.exists())
        return false;

    // Anything but a small regular file (a folder, a FIFO, a device, a huge file) is
    // refused before it is opened: opening a FIFO alone would block.
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode)
          || info.st_size > maxFileBytes)
    {
        wmk::reportError (0, "28", "source/ui/CategoryButton", "Categories file ignored (%s).", file.getFullPathName());
        return false;
    }

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return true;   // shown with only its header, as for a file without lines

    // The file may have grown since it was examined.
    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, (ssize_t) maxFileBytes);

    juce::StringArray lines;
    lines.addLines (data.toString());

    for (auto& line : lines)
        if (auto trimmed = line.trim(); trimmed.isNotEmpty())
            out.add (trimmed);

    return true;
}

juce::PopupMenu CategoryButton::buildCategoryMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Set Categories");

    for (int i = 0; i < categories.size(); ++i)
        menu.addItem (i + 1, categories[i]);

    return menu;
}

void CategoryButton::handleCategoryResult (int result)
{
    if (result < 1 || config.store == nullptr)
        return;

    const auto category = categories[result - 1];
    const auto url = config.store->getStatus()["url"].toString();
    api->notifyCategory (url, category);
}

void CategoryButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    g.fillAll (shouldDrawButtonAsHighlighted ? juce::Colours::hotpink : juce::Colours::pink);
    g.setColour (wmk::LookColours::ink);
    g.drawText ("CATEGORY", getLocalBounds(), juce::Justification::centred, true);
}

void CategoryButton::clicked()
{
    showMenuFor (buildCategoryMenu(), *this, [] (CategoryButton& button, int result) { button.handleCategoryResult (result); });
}
