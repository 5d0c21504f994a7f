/*
 * Checks the resources compiled into the plugin. The shared EmbeddedResources object must decode
 * its images, typefaces and drawings, and BinaryData must return every named asset at the right
 * size and reject unknown names. The first three tests go through juce::SharedResourcePointer, so
 * all pointers share one instance that lives only while some pointer holds it. The third test
 * relies on this to force a fresh decode. The remaining tests call BinaryData::getNamedResource
 * directly and decode the PNG data with juce::ImageFileFormat.
 */
#include <support/UiTestSupport.h>

#include <BinaryData.h>
#include <wmk_plugin/xci/EmbeddedResources.h>

#include <set>
#include <thread>

namespace
{

using kelvotest::render;
using kelvotest::inkBox;

TEST (EmbeddedResources, DecodesFrameworkArtworkAndFaces)
{
    juce::SharedResourcePointer<wmk::EmbeddedResources> res;

    // Rectangle<int> (w, h) sits at the origin, so each check fixes both the pixel size and a zero
    // offset.
    EXPECT_EQ (res->alertImage.getBounds(), juce::Rectangle<int> (650, 70));
    EXPECT_EQ (res->bannerImage.getBounds(), juce::Rectangle<int> (513, 150));

    for (auto* face : { res->typefaces.regular.get(), res->typefaces.semibold.get(), res->typefaces.bold.get() })
    {
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), "Open Sans");
        EXPECT_GT (face->getStringWidth ("A"), 0.0f);
    }

    // Only neighbouring weights are compared; regular and bold are never checked against each
    // other.
    EXPECT_NE (res->typefaces.regular.get(), res->typefaces.semibold.get());
    EXPECT_NE (res->typefaces.semibold.get(), res->typefaces.bold.get());
    ASSERT_NE (res->iconTypeface, nullptr);
    EXPECT_EQ (res->iconTypeface->getName(), "FontAwesome");
}

TEST (EmbeddedResources, DrawingsKeepTheirProportionsAndTheWordmarkIsLight)
{
    juce::SharedResourcePointer<wmk::EmbeddedResources> res;

    // The expected ratios are about 3.32 for 504 / 152 and 8.67 for 1613 / 186, each allowed 0.01
    // of slack against the content area.
    const struct { std::unique_ptr<juce::Drawable> drawable; float aspect; } cases[] = {
        { res->createLogoDrawable(),     504.0f / 152.0f },
        { res->createWordmarkDrawable(), 1613.0f / 186.0f },
    };

    for (auto& c : cases)
    {
        ASSERT_NE (c.drawable, nullptr);
        auto* composite = dynamic_cast<juce::DrawableComposite*> (c.drawable.get());
        ASSERT_NE (composite, nullptr);
        const auto area = composite->getContentArea();
        EXPECT_NEAR (area.getWidth() / area.getHeight(), c.aspect, 0.01f);
    }

    // 806 / 93 is about 8.67, the wordmark's own ratio, so centred placement fills nearly the
    // whole image.
    const auto image = render (806, 93, [&] (juce::Graphics& g)
    {
        cases[1].drawable->drawWithin (g, { 0.0f, 0.0f, 806.0f, 93.0f }, juce::RectanglePlacement::centred, 1.0f);
    });

    int opaque = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);

            // Pixels above alpha 200 count as solid ink and each must be brighter than 0.9. ASSERT
            // stops at the first dark one instead of logging thousands.
            if (p.getAlpha() > 200)
            {
                ++opaque;
                ASSERT_GT (p.getBrightness(), 0.9f) << "dark pixel at " << x << "," << y;
            }
        }

    // Requiring more than 1000 solid pixels keeps a blank render from passing the brightness loop
    // with nothing checked.
    EXPECT_GT (opaque, 1000);

    // Changing one copy must not change the next one.
    cases[1].drawable->replaceColour (juce::Colours::white, juce::Colours::red);
    // Red has high saturation, so brightness above 0.9 together with saturation below 0.1 proves
    // this copy is still white after the other copy was recoloured.
    auto fresh = res->createWordmarkDrawable();
    const auto freshImage = render (806, 93, [&] (juce::Graphics& g)
    {
        fresh->drawWithin (g, { 0.0f, 0.0f, 806.0f, 93.0f }, juce::RectanglePlacement::centred, 1.0f);
    });
    const auto box = inkBox (freshImage, 200);
    const auto centre = freshImage.getPixelAt (box.getX() + 5, box.getCentreY());
    EXPECT_GT (centre.getBrightness(), 0.9f);
    EXPECT_LT (centre.getSaturation(), 0.1f);
}

TEST (EmbeddedResources, ReacquiringDecodesAgainAndTheIconFaceIsOnePerProcess)
{
    juce::Typeface::Ptr oldBold;

    {
        // This pointer is the only holder, so leaving the scope destroys the shared instance and
        // the next pointer must decode the fonts again.
        juce::SharedResourcePointer<wmk::EmbeddedResources> first;
        oldBold = first->typefaces.bold;   // kept alive so its address cannot be reused
    }

    juce::SharedResourcePointer<wmk::EmbeddedResources> second;
    ASSERT_NE (second->typefaces.bold, nullptr);
    EXPECT_NE (second->typefaces.bold.get(), oldBold.get());

    // Eight threads ask for the icon face at once. Each must get the same pointer, and that
    // pointer must differ from the face held by the resource object.
    std::vector<juce::Typeface*> seen (8, nullptr);
    std::vector<std::thread> threads;

    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = wmk::getEmbeddedIconTypeface().get(); });

    for (auto& t : threads)
        t.join();

    EXPECT_NE (seen[0], nullptr);

    for (auto* p : seen)
        EXPECT_EQ (p, seen[0]);

    EXPECT_EQ (wmk::getEmbeddedIconTypeface().get(), seen[0]);
    EXPECT_NE (seen[0], second->iconTypeface.get());
}

// Folds each character in as hash * 31 + c, with c sign-extended from signed char. The arithmetic
// is done unsigned so overflow wraps. For "ab": 97, then 31 * 97 + 98 = 3105.
int referenceHash (const char* name)
{
    int hash = 0;

    while (*name != 0)
        hash = (int) (31u * (unsigned) hash + (unsigned) (int) (signed char) *name++);

    return hash;
}

TEST (ProductResources, EveryNameIsFoundAndEveryPictureDecodes)
{
    const std::vector<std::string> names = {
        "url_png", "url_hover_png", "url_press_png", "random_png", "random_hover_png", "random_press_png",
        "clear_png", "clear_on_hover_png", "clear_on_press_png", "eff_png", "eff_hover_png", "eff_press_png",
        "save_off_png", "save_off_hover_png", "save_off_press_png", "save_on_png", "save_on_hover_png", "save_on_press_png",
        "pause_off_png", "pause_off_hover_png", "pause_off_press_png", "pause_on_png", "pause_on_hover_png", "pause_on_press_png",
        "fx_off_png", "fx_off_hover_png", "fx_off_press_png", "fx_on_png", "fx_on_off_png", "fx_on_press_png",
        "background_png", "bg_top_left_png", "bg_top_right_png", "logo_png", "logo_png2", "kelvologo_png",
        "kelvo_loading_png", "Kelvo_128_png", "Kelvo_1024_png", "WembrikAudio_png", "LoadingWembrik_png", "LoadingQLM_png",
        "OpenSansCondBold_ttf", "flaticon_ttf", "readme_rtf",
    };

    // Guards the list itself, so the later size and hash checks compare against exactly 45 names.
    ASSERT_EQ (names.size(), 45u);
    EXPECT_EQ (BinaryData::namedResourceListSize, 45);

    std::set<int> hashes;

    for (const auto& name : names)
    {
        int size = -1;
        const auto* data = BinaryData::getNamedResource (name.c_str(), size);
        ASSERT_NE (data, nullptr) << name;
        EXPECT_GT (size, 0) << name;
        // A repeated hash would shrink the set, so the size check after the loop proves all 45
        // names hash apart.
        hashes.insert (referenceHash (name.c_str()));

        // Only the PNG entries are decoded; the two fonts and the RTF are checked just for a
        // non-empty size.
        if (juce::String (name).endsWith ("_png"))
        {
            EXPECT_TRUE (juce::ImageFileFormat::loadFrom (data, (size_t) size).isValid()) << name;
        }
    }

    EXPECT_EQ (hashes.size(), 45u);

    int size1 = 0, size2 = 0;
    const auto* logo1 = BinaryData::getNamedResource ("logo_png", size1);
    const auto* logo2 = BinaryData::getNamedResource ("logo_png2", size2);
    // memcmp runs only when the sizes match, so it never reads past the shorter buffer.
    EXPECT_FALSE (size1 == size2 && std::memcmp (logo1, logo2, (size_t) size1) == 0);

    int rtfSize = 0;
    const auto* rtf = BinaryData::getNamedResource ("readme_rtf", rtfSize);
    // Passing rtfSize bounds the read to the resource's bytes, so no terminating zero is needed.
    const auto notes = juce::String::fromUTF8 (rtf, rtfSize);
    EXPECT_TRUE (notes.startsWith ("{\\rtf1"));
    EXPECT_TRUE (notes.contains ("1.2.0"));
}

TEST (ProductResources, PicturesHaveTheirShownSizesTimesTwo)
{
    const struct { const char* name; int w, h; } cases[] = {
        { "save_on_png", 220, 64 }, { "clear_on_hover_png", 180, 64 }, { "eff_press_png", 320, 64 },
        { "fx_on_off_png", 140, 64 }, { "random_png", 100, 64 }, { "url_hover_png", 100, 64 },
        { "pause_off_press_png", 100, 64 }, { "bg_top_left_png", 280, 104 }, { "bg_top_right_png", 64, 52 },
        { "Kelvo_128_png", 128, 128 }, { "Kelvo_1024_png", 1024, 1024 }, { "background_png", 1800, 580 },
    };

    for (const auto& c : cases)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (c.name, size);
        const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (c.w, c.h)) << c.name;

        if (juce::String (c.name).startsWith ("bg_") || juce::String (c.name).startsWith ("background")
            || juce::String (c.name).startsWith ("Kelvo_"))
            continue;

        // Button corners must not catch clicks.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << c.name;
        // For save_on_png this samples (219, 63), while the centre (110, 32) must be at least
        // faintly opaque, with alpha above 10.
        EXPECT_EQ (image.getPixelAt (c.w - 1, c.h - 1).getAlpha(), 0) << c.name;
        EXPECT_GT (image.getPixelAt (c.w / 2, c.h / 2).getAlpha(), 10) << c.name;
    }
}

TEST (ProductResources, BadNamesGiveNothing)
{
    // Lookups are exact and case-sensitive: a null pointer, an empty name, an unknown name, an
    // uppercase spelling and the bare prefix "logo" must all fail.
    for (const char* name : { (const char*) nullptr, "", "no_such_png", "LOGO_PNG", "logo" })
    {
        // Starting from 123 proves a failed lookup resets size to 0 rather than leaving it
        // untouched.
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name != nullptr ? name : "null");
        EXPECT_EQ (size, 0);
    }
}

} // namespace
