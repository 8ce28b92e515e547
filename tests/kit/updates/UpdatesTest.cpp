/*
 * Tests the daily version check from end to end. Making an instance starts it: a cache from today
 * answers at once, otherwise the list is fetched on another thread, stored if it is good and
 * compared with the own version. So each test sets the reply, the address and the cache file
 * first, makes an instance, waits for the fetch to end, and then looks at the request count, the
 * file and the version reported. The address is an environment variable shared by the process,
 * which is why it is set and removed around each test.
 */
#include "updates/Updates.h"
#include "updates/VersionList.h"

#include "VersionServer.h"
#include "support/TempMakerFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using testing_support::TempMakerFolder;
using testing_support::VersionServer;
using tolvar::Updates;

namespace
{
// A maker's folder of the test's own and a version server on this machine that
// TOLVAR_UPDATES_URL points the check at.
struct UpdatesTest : public ::testing::Test
{
    void SetUp() override
    {
        ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
        pointAt ("/versions.json");
    }
    void TearDown() override { ::unsetenv ("TOLVAR_UPDATES_URL"); }

    // Has to be called before the instance is made, since the fetch begins with the instance.
    void pointAt (const std::string& path) { ::setenv ("TOLVAR_UPDATES_URL", server.url (path).c_str(), 1); }

    static VersionServer::Reply list (const juce::String& version)
    {
        VersionServer::Reply r;
        // The second entry is there to show that the list is stored whole, not just the entry that
        // is compared.
        r.body = juce::String ("{\"orvella\": \"" + version + "\", \"lyra\": \"3.0.0\"}").toStdString();
        return r;
    }

    // Makes an instance and lets its fetch (if any) run to its end.
    static std::unique_ptr<Updates> checked()
    {
        auto u = std::make_unique<Updates>();
        // Waits up to ten seconds, 1000 times 10 ms. Sleeping is enough because the fetch needs no
        // message loop on this thread.
        for (int i = 0; i < 1000 && u->fetching(); ++i)
            juce::Thread::sleep (10);
        EXPECT_FALSE (u->fetching());
        return u;
    }

    juce::String cacheText() const { return Updates::cacheFile().loadFileAsString(); }

    TempMakerFolder maker;
    VersionServer server;
};
} // namespace

TEST_F (UpdatesTest, AnsweredListsAreCachedForTheDayAndJudgedAgainstTheOwnVersion)
{
    struct Case
    {
        juce::String version;
        juce::String newer;
    };
    // The last version in the row of padded ones comes back with its spaces: trimming is for the
    // comparison, not for the result. Equal, older and unreadable versions all give the empty
    // string.
    const Case cases[] = {
        { "9.0.0", "9.0.0" }, { Updates::ownVersion(), "" }, { "0.9.9", "" }, { "1.0", "" },
        { "01.0.0", "" },     { " 1.1.0 ", " 1.1.0 " },      { "x.y.z", "" },
    };
    ASSERT_EQ (Updates::ownVersion(), "1.0.0") << "the cases assume the project's version";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        // The previous case left a cache from today, which would answer this one without a
        // request.
        Updates::cacheFile().deleteFile();
        server.serve ("/versions.json", list (c.version));
        const int before = server.requests();
        auto u = checked();
        EXPECT_EQ (server.requests(), before + 1);
        EXPECT_EQ (u->newerVersion(), c.newer);
        const auto cache = tolvar::updates::parseCache (cacheText());
        EXPECT_EQ (cache.day, tolvar::updates::today());
        EXPECT_EQ (cache.latest["orvella"].toString(), c.version);
        EXPECT_EQ (cache.latest["lyra"].toString(), "3.0.0") << "the list is kept as received";
    }
    // Only the cache is left in the folder: no temporary file beside it.
    EXPECT_EQ (maker.maker().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
}

TEST_F (UpdatesTest, ASecondInstanceOnTheSameDaySendsNoRequest)
{
    server.serve ("/versions.json", list ("9.0.0"));
    // The returned instance is destroyed at the end of the statement, so the second one can know
    // the version from the file alone.
    checked();
    ASSERT_EQ (server.requests(), 1);
    auto second = checked();
    EXPECT_EQ (server.requests(), 1);
    EXPECT_EQ (second->newerVersion(), "9.0.0") << "known from the cache";

    // A cache of an earlier day asks again.
    Updates::cacheFile().replaceWithText (
        tolvar::updates::cacheText (tolvar::updates::today() - 1, tolvar::updates::parseObject ("{}")));
    // The cache is from yesterday and has an empty list, so the count must go from 1 to 2.
    checked();
    EXPECT_EQ (server.requests(), 2);
}

TEST_F (UpdatesTest, FailedFetchesStoreNothing)
{
    VersionServer::Reply array;
    // Valid JSON naming a newer version, but a list has to be an object.
    array.body = "[\"9.0.0\"]";
    VersionServer::Reply missing;
    missing.status = 404;
    // The body alone would be accepted, so the status is the one reason to refuse it.
    missing.body = "{\"orvella\": \"9.0.0\"}";
    VersionServer::Reply loop;
    loop.status = 302;
    // Points back at its own path. The table expects 4 requests: the first one and three redirects
    // that are followed before the check gives up.
    loop.headers = "Location: /loop\r\n";
    VersionServer::Reply away; // to a plain-http address elsewhere
    away.status = 301;
    // One request is expected, because the new address is refused before anything is sent to it.
    away.headers = "Location: http://tolvar.music/versions.json\r\n";
    VersionServer::Reply huge = list ("9.0.0");
    // 50 MiB of spaces after a complete list. The spaces would not spoil the JSON, so it is the
    // size that must cause the refusal.
    huge.fillBytes = 50u << 20;
    VersionServer::Reply unannounced = huge;
    // Without a Content-Length the size shows only while the body is being read, so a check of the
    // header would not catch it.
    unannounced.announceLength = false;
    VersionServer::Reply broken;
    // Lacks the closing brace.
    broken.body = "{\"orvella\": \"9.0.0\"";
    VersionServer::Reply cut = list ("9.0.0"); // promises more than it sends
    cut.headers = "Content-Length: 4000\r\n";
    // The server must not add a Content-Length of its own beside the 4000 given above. What
    // arrives is a complete list, so only the missing bytes tell that it was cut off.
    cut.announceLength = false;

    struct Case
    {
        const char* path;
        VersionServer::Reply reply;
        int requests;
    };
    const Case cases[] = {
        { "/array", array, 1 },   { "/missing", missing, 1 }, { "/loop", loop, 4 },
        { "/away", away, 1 },     { "/huge", huge, 1 },       { "/unannounced", unannounced, 1 },
        { "/broken", broken, 1 }, { "/cut", cut, 1 },
    };
    // A cache of an earlier day, to show that a failure keeps it as it was.
    const auto old = tolvar::updates::cacheText (tolvar::updates::today() - 3,
                                                 tolvar::updates::parseObject ("{\"orvella\": \"9.9.9\"}"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        Updates::cacheFile().getParentDirectory().createDirectory();
        // Written anew for each case. It is three days old, so a fetch is due, and its 9.9.9
        // differs from the 9.0.0 in the replies, so the two cannot be confused.
        Updates::cacheFile().replaceWithText (old);
        server.serve (c.path, c.reply);
        pointAt (c.path);
        const int before = server.requests();
        auto u = checked();
        EXPECT_EQ (server.requests() - before, c.requests);
        // Compares the whole text: a changed day would count as a finished check and keep the next
        // instance from asking.
        EXPECT_EQ (cacheText(), old);
        EXPECT_EQ (u->newerVersion(), "9.9.9") << "the old list stays in memory too";
    }
    // Counts what all the failures together left in the folder: the cache and no partly written
    // file.
    EXPECT_EQ (maker.maker().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
}

TEST_F (UpdatesTest, ARedirectToAFetchableAddressIsFollowed)
{
    VersionServer::Reply moved;
    moved.status = 307;
    moved.headers = "Location: " + server.url ("/versions.json") + "\r\n";
    server.serve ("/old", moved);
    server.serve ("/versions.json", list ("2.0.0"));
    pointAt ("/old");
    EXPECT_EQ (checked()->newerVersion(), "2.0.0");
    // The order of the paths shows that the version came by way of the redirect and not from a
    // direct request.
    EXPECT_EQ (server.paths(), (std::vector<std::string>{ "/old", "/versions.json" }));
}

TEST_F (UpdatesTest, AServerThatNeverAnswersDoesNotHoldUpTheLastRelease)
{
    VersionServer::Reply silent;
    silent.hang = true;
    server.serve ("/silent", silent);
    pointAt ("/silent");
    // Made directly, because checked() would wait for a fetch that does not end by itself.
    auto u = std::make_unique<Updates>();
    // Waits up to three seconds for the request to reach the server, so that the release below is
    // timed with a fetch really under way.
    for (int i = 0; i < 300 && server.requests() == 0; ++i)
        juce::Thread::sleep (10);
    ASSERT_EQ (server.requests(), 1);
    ASSERT_TRUE (u->fetching());
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The server keeps the connection open until its own destructor runs, so it does not help
    // here: the instance has to break off the fetch itself.
    u.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LT (took, 2500.0) << "the stream is cancelled, not waited out";
    EXPECT_FALSE (Updates::cacheFile().exists());
}

TEST_F (UpdatesTest, AnAddressThatIsNotFetchableIsNeverAsked)
{
    ::setenv ("TOLVAR_UPDATES_URL",
              ("http://127.0.0.1.nip.io:" + std::to_string (server.port) + "/x").c_str(), 1);
    auto u = checked();
    EXPECT_EQ (server.requests(), 0);
    EXPECT_FALSE (Updates::cacheFile().exists());
    ::unsetenv ("TOLVAR_UPDATES_URL");
    // With the variable gone, the built-in address applies.
    EXPECT_EQ (Updates::versionListAddress(), Updates::makerVersionList);
    EXPECT_TRUE (juce::String (Updates::makerVersionList).startsWith ("https://"));
    EXPECT_TRUE (juce::String (Updates::downloadsPage).startsWith ("https://tolvar.music/"));
}
