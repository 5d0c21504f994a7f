// The screenshot program end to end: it must leave a picture of the whole window,
// drawn at the asked scale, with the title bar's artwork in it.

#include "support/BuildPaths.h"
#include "support/ChildProgram.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

namespace
{
    /** Whether some pixel in the rows [top, bottom) differs from the band's first one. */
    bool hasMoreThanOneColour (const juce::Image& image, int top, int bottom)
    {
        const auto first = image.getPixelAt (0, top);
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != first)
                    return true;
        return false;
    }
}

TEST (Screenshot, DrawsTheWholeWindowAtTheAskedScale)
{
    struct Case { std::vector<std::string> scaleArgs; int scale; };
    const Case cases[] = { { {}, 1 }, { { "--scale", "2" }, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        // Inside the test's temporary HOME, which goes with the process whatever happens.
        const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("shot", {});
        const auto picture = folder.getChildFile ("out/window.png");
        const auto log = folder.getChildFile ("log.txt");
        folder.createDirectory();

        std::vector<std::string> args { kelvotest::build::screenshotProgram, picture.getFullPathName().toStdString() };
        args.insert (args.end(), c.scaleArgs.begin(), c.scaleArgs.end());

        kelvotest::ChildProgram program;
        ASSERT_TRUE (program.start (args, { std::string ("KELVO_INSTALL_DIR=") + kelvotest::build::stagingDir }, log.getFullPathName().toStdString()));
        const bool ended = program.waitForExit (100000);
        if (! ended)
            program.stop();
        ASSERT_TRUE (ended && program.getExitCode() == 0) << program.describeEnd() << "\n" << log.loadFileAsString();

        const auto image = juce::ImageFileFormat::loadFrom (picture);
        ASSERT_TRUE (image.isValid()) << picture.getFullPathName();
        EXPECT_EQ (image.getWidth(), 900 * c.scale);
        EXPECT_EQ (image.getHeight(), 290 * c.scale);

        // The title bar: the 52 rows below the 23-row top line.
        EXPECT_TRUE (hasMoreThanOneColour (image, 23 * c.scale, 75 * c.scale));
    }
}

TEST (Screenshot, DrawsTheFirstOpeningAsTheQuestionAloneAboveTheTour)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("first", {});
    const auto picture = folder.getChildFile ("first-opening.png");
    const auto log = folder.getChildFile ("log.txt");
    folder.createDirectory();

    kelvotest::ChildProgram program;
    ASSERT_TRUE (program.start ({ kelvotest::build::screenshotProgram, picture.getFullPathName().toStdString(), "--first-opening" },
                                { std::string ("KELVO_INSTALL_DIR=") + kelvotest::build::stagingDir }, log.getFullPathName().toStdString()));
    const bool ended = program.waitForExit (100000);
    if (! ended)
        program.stop();
    ASSERT_TRUE (ended && program.getExitCode() == 0) << program.describeEnd() << "\n" << log.loadFileAsString();

    // Two frames of the window with a 4-pixel rule between them.
    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid()) << picture.getFullPathName();
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getHeight(), 2 * 290 + 4);

    // The question alone: its band between the heading and the buttons is black but
    // for its own text, so nothing of the window under it shows through.
    int grey = 0;
    for (int y = 70; y < 200; ++y)
        for (int x = 30; x < 230; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.02f)
                ++grey;
    EXPECT_EQ (grey, 0);

    // The tour below it, after the answer: its welcome heading is drawn.
    EXPECT_TRUE (hasMoreThanOneColour (image, 294 + 60, 294 + 100));
}
