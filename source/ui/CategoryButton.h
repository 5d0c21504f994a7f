#pragma once

#include "api/KelvoApi.h"

#include "wmk_plugin/common/ObjConfig.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The hidden "CATEGORY" button of the station display: lets the user report a category
    for the current stream to the station directory. The categories are the trimmed,
    non-empty lines of a file the user writes by hand; nothing here writes it.

    Only a regular file of at most maxFileBytes is read, once, at construction, so a
    FIFO or a huge file can never block the window. The menu is shown asynchronously
    and resolved against the categories it was built from.

    Message thread only.
*/
class CategoryButton : public juce::Button
{
public:
    static constexpr juce::int64 maxFileBytes = 64 * 1024;

    CategoryButton (const wmk::ObjConfig& config, const juce::File& categoriesFile);

    /** Whether the file was usable (a regular file, small enough); only then is the
        button shown. */
    bool hasCategoriesFile() const noexcept        { return fileUsable; }
    const juce::StringArray& getCategories() const noexcept { return categories; }

    /** A section header "Set Categories", then one item per category with id index + 1. */
    juce::PopupMenu buildCategoryMenu() const;
    /** Reports the chosen category for the current status address; below 1 does nothing. */
    void handleCategoryResult (int result);

    /** Reads the categories of a usable file into out; false (out empty) otherwise. */
    static bool readCategories (const juce::File& file, juce::StringArray& out);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void clicked() override;
    using juce::Button::clicked;

private:
    juce::StringArray categories;
    juce::SharedResourcePointer<KelvoApi> api;
    wmk::ObjConfig config;
    bool fileUsable = false;

    JUCE_DECLARE_NON_COPYABLE (CategoryButton)
};
