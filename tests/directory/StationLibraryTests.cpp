/*
 * Tests the station list read from the app-data cache and the read-only library tree built over
 * it. load writes the cache and calls refresh, and a root KelvoLibraryFile then shows categories
 * as folders and stations as preset entries whose read yields preset XML. The tests cover sort
 * order, dropping of unplayable urls, the preset text and its identity tags, and refusals to
 * write, move or erase. They also check that entries keep their station across refreshes and that
 * refresh reports only real changes.
 */
#include "kelvo/KelvoLibraryFile.h"
#include "kelvo/KelvoStationList.h"
#include "support/StationDirectoryServer.h"

#include "wmk_core/system_functions/folders.h"
#include "wmk_core/utils/xml_functions.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

using kelvotest::StationDirectoryServer;

namespace
{
    // A list long enough to be usable, from (name, category, url) rows.
    juce::String stationList (const std::vector<std::array<juce::String, 3>>& rows)
    {
        return StationDirectoryServer::makePaddedStationList (rows);
    }

    juce::StringArray displayNames (const wmk::LibraryFile::Array& entries)
    {
        // Collects display names in array order so a whole ordering can be compared at once.
        juce::StringArray names;
        for (auto* e : entries)
            names.add (e->getDisplayName());
        return names;
    }

    struct StationLibraryTest : ::testing::Test
    {
        void load (const juce::String& listText)
        {
            // Each load rewrites the shared cache and refreshes the same list, so entries built
            // earlier see the new contents.
            kelvotest::writeStationCache (wmk::getAppDataFolder().getChildFile ("cache.dat"), listText);
            list.refresh();
        }

        KelvoStationList list;
    };
}

// Categories sort naturally, so Jazz 9 precedes Jazz 10, and the empty category comes first. The
// padding rows add a Zz Padding folder at the end, which leaves Rock at index 3.
TEST_F (StationLibraryTest, CategoriesBecomeFoldersInNaturalOrderWithStationsByName)
{
    load (stationList ({ { "Zed", "Rock", "http://h/zed" },
                         { "Blue", "Jazz 10", "http://h/blue" },
                         { "Alpha", "Rock", "http://h/alpha" },
                         { "Nine", "Jazz 9", "http://h/nine" },
                         { "Loose", "", "http://h/loose" },
                         { "Tape", "Rock", "file:///etc/passwd" } }));

    KelvoLibraryFile::Ptr root = new KelvoLibraryFile (list);
    wmk::LibraryFile::Array folders;
    root->getSubFolders (folders);
    EXPECT_EQ (displayNames (folders), juce::StringArray ({ "", "Jazz 9", "Jazz 10", "Rock", "Zz Padding" }));

    wmk::LibraryFile::Array rock;
    // Only entries with the preset extension are asked for; the station files of a folder answer
    // to it.
    folders[3]->getFiles (rock, "preset");
    // The station that could never play is left out.
    EXPECT_EQ (displayNames (rock), juce::StringArray ({ "Alpha", "Zed" }));

    // Only the root carries flag 1; folders and stations carry none.
    EXPECT_EQ (root->getFlags(), 1);
    EXPECT_EQ (folders[3]->getFlags(), 0);
    EXPECT_EQ (rock[0]->getFlags(), 0);
    EXPECT_EQ (rock[0]->getName(), "http://h/alpha");
    // The full path names the server, with the station's url in brackets.
    EXPECT_EQ (rock[0]->getFullPath(), "Internet Kelvo Station Server (http://h/alpha)");
    // A station's parent is the very folder object it was listed from, while the folder's parent
    // only compares equal to the root.
    EXPECT_EQ (rock[0]->getParent().get(), folders[3].get());
    EXPECT_TRUE (folders[3]->getParent()->isSameAs (*root));
}

// The display name is cut to 40 characters, while the preset's metadata keeps the full
// 60-character name.
TEST_F (StationLibraryTest, StationReadsAsAPresetAndEverythingElseRefusesToLoadOrChange)
{
    const auto longName = juce::String::repeatedString ("n", 60);
    load (stationList ({ { longName, "Rock", "http://h/long" } }));

    KelvoLibraryFile::Ptr root = new KelvoLibraryFile (list);
    auto folder = root->getChild ("Rock");
    wmk::LibraryFile::Array stations;
    folder->getFiles (stations, "preset");
    ASSERT_EQ (stations.size(), 1);
    auto stationEntry = stations[0];
    EXPECT_EQ (stationEntry->getDisplayName(), longName.substring (0, 40));

    juce::String text;
    // read builds preset XML: a station_directory root holding the url, a __metadata name and an
    // __ident block that tags it for the plugin_presets target.
    ASSERT_TRUE (stationEntry->read (text).wasOk());
    const auto xml = wmk::parseXmlSafely (text);
    ASSERT_NE (xml, nullptr);
    const auto tree = juce::ValueTree::fromXml (*xml);
    EXPECT_EQ (tree.getType().toString(), "station_directory");
    EXPECT_EQ (tree["url"].toString(), "http://h/long");
    EXPECT_EQ (tree.getChildWithName ("__metadata")["name"].toString(), longName);
    const auto ident = tree.getChildWithName ("__ident");
    EXPECT_EQ (ident["type_tag"].toString(), "Kelvo_plugin_presets");
    EXPECT_EQ (ident["instance_tag"].toString(), "plugin_presets");
    EXPECT_EQ (ident["plugin_name"].toString(), "Kelvo");
    // Line breaks in the text are CRLF.
    EXPECT_TRUE (text.contains ("\r\n"));

    // The root, a category, a missing station and a child of a station all refuse to read as
    // presets.
    const std::vector<wmk::LibraryFile::Ptr> notPresets { root.get(), folder, folder->getChild ("No Such Station"),
                                                          stationEntry->getChild ("y") };
    for (const auto& entry : notPresets)
    {
        EXPECT_EQ (entry->read (text).getErrorMessage(), "Not a valid preset file");
    }

    // Every change to a station is refused with a read-only message, and creating a folder fails
    // as well.
    EXPECT_EQ (stationEntry->write ("x").getErrorMessage(), "Read-only location cannot have things written to it");
    EXPECT_EQ (stationEntry->moveInto (*folder).getErrorMessage(), "Read-only location cannot be moved");
    EXPECT_EQ (stationEntry->moveToTrash().getErrorMessage(), "Read-only location cannot be erased");
    EXPECT_TRUE (folder->createFolder().failed());
}

// B is fetched before A is added. After the refresh it still reads B's url, so an entry holds its
// station rather than its position in the list.
TEST_F (StationLibraryTest, AStationEntryKeepsItsStationAcrossARefresh)
{
    load (stationList ({ { "B", "Rock", "http://h/b" }, { "C", "Rock", "http://h/c" } }));

    KelvoLibraryFile::Ptr root = new KelvoLibraryFile (list);
    auto b = root->getChild ("Rock")->getChild ("B");

    // A new station now sorts before B.
    load (stationList ({ { "A", "Rock", "http://h/a" }, { "B", "Rock", "http://h/b" }, { "C", "Rock", "http://h/c" } }));

    juce::String text;
    ASSERT_TRUE (b->read (text).wasOk());
    EXPECT_TRUE (text.contains ("http://h/b"));

    wmk::LibraryFile::Array stations;
    root->getChild ("Rock")->getFiles (stations, "preset");
    ASSERT_EQ (stations.size(), 3);
    EXPECT_FALSE (b->isSameAs (*stations[0]));
    EXPECT_TRUE (b->isSameAs (*stations[1]));
    EXPECT_FALSE (b->isSameAs (*stations[2]));

    // Folders compare by their own name, not getName(), which is empty for every folder.
    EXPECT_FALSE (root->getChild ("Rock")->isSameAs (*root->getChild ("Jazz")));
    // The root does not match whatever getChild returns for that name.
    EXPECT_FALSE (root->isSameAs (*root->getChild ("Kelvo Directory")));
}

// Two stations with the same name and category are both kept, in cache order. A second refresh of
// unchanged text reports no change. Padding brings the list to ten stations, and indices outside
// 0..9 give an empty station.
TEST_F (StationLibraryTest, RefreshReportsOnlyRealChangesAndKeepsDuplicatesInOrder)
{
    const auto text = stationList ({ { "Same", "Rock", "http://h/1" }, { "Same", "Rock", "http://h/2" } });
    kelvotest::writeStationCache (wmk::getAppDataFolder().getChildFile ("cache.dat"), text);

    EXPECT_TRUE (list.refresh());
    EXPECT_FALSE (list.refresh());
    ASSERT_EQ (list.size(), 10);
    EXPECT_EQ (list.getStation (0).url, "http://h/1");
    EXPECT_EQ (list.getStation (1).url, "http://h/2");
    EXPECT_EQ (list.getStation (-1), KelvoStation {});
    EXPECT_EQ (list.getStation (10), KelvoStation {});
}
