#include "app/UpdateCheck.h"
#include "app/UpdateRequests.h"
#include "support/LocalHttpServer.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace updates = bexmoor::updates;
using testing_support::LocalHttpServer;
using Reply = LocalHttpServer::Reply;

namespace
{
// Runs the message loop until the condition holds or a generous time has passed.
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 60000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

struct Answer
{
    bool ok = false;
    updates::Release release;
    bool onMessageThread = false;
};

// One fetch against whatever origin is set, waited for on the message loop.
std::optional<Answer> fetchOnce (int deadlineMs = updates::requestDeadlineMs)
{
    auto answer = std::make_shared<std::optional<Answer>>();

    updates::Requests requests;
    requests.fetch ([answer] (bool ok, updates::Release release)
    {
        *answer = Answer { ok, std::move (release), juce::MessageManager::existsAndIsCurrentThread() };
    }, deadlineMs);

    pumpMessagesUntil ([answer] { return answer->has_value(); });
    return *answer;
}

const juce::String newerBody = R"({"bexmoor": {"version": "1.1", "page": "https://corrand.com/bexmoor/1-1",
    "mac": "https://corrand.com/download/Bexmoor-1.1.dmg", "windows": "https://corrand.com/download/Bexmoor-1.1.exe"},
    "other": {"version": "9.9"}})";

const juce::String sameBody = R"({"bexmoor": {"version": "1.0.4", "page": "https://corrand.com/bexmoor/1-0-4"}})";
}

TEST (UpdateCheck, VersionsCompareByWholeNumberParts)
{
    struct Case { const char* a; const char* b; int order; };

    const Case cases[] = {
        { "1.1", "1.0.4", 1 },
        { "1.0.4.0", "1.0.4", 0 },   // a missing part counts as 0
        { "1.0.10", "1.0.4", 1 },    // numbers, not text
        { "1.0.3", "1.0.4", -1 },
        { "0.99.99", "1.0.4", -1 },
        { "1.0.04", "1.0.4", 0 },    // leading zeros
        { " 1.0.4 ", "1.0.4", 0 },   // trimmed
        { "1..4", "1.0.4", 0 },      // an empty part counts as 0
        { "2.", "2.0", 0 },
        { ".1", "0.1", 0 },
        { "1.0.4", "1.0.4", 0 },
        { "1.99999999999999999999999", "1.4294967296", 1 }, // parts beyond 64 bits stay exact
        { "1.4294967297", "1.4294967296", 1 },
        { "v1.2", "1.2", 0 },        // a part is read from its digits
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (updates::compareVersions (c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ (updates::compareVersions (c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST (UpdateCheck, DueAfterADayInTheFutureOrUnreadable)
{
    const juce::int64 now = 1'765'000'000'000;
    const auto ago = [now] (juce::int64 ms) { return juce::String (now - ms); };

    struct Case { juce::String last; bool due; };

    const Case cases[] = {
        { "", true },
        { "   ", true },
        { ago (0), false },
        { ago (86'399'999), false },
        { ago (86'400'000), true },
        { ago (-1), true },                    // 1 ms in the future
        { " " + ago (1000) + "\n", false },    // trimmed first
        { "0", true },
        { "000000000000000", true },           // reads as 0
        { "00" + ago (1000), false },          // 15 characters are still read
        { "000" + ago (1000), true },          // 16 are not
        { "1765000000000abc", true },
        { "abc", true },
        { "+" + ago (1000), true },
        { "-" + ago (1000), true },
        { "1.765e12", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (updates::checkIsDue (c.last, now), c.due) << "\"" << c.last << "\"";
}

TEST (UpdateCheck, RepliesThatAreNotTheServiceAreNotOk)
{
    struct Case { int status; juce::String body; bool ok; const char* version; };

    const Case cases[] = {
        { 200, newerBody, true, "1.1" },
        { 200, sameBody, true, "1.0.4" },
        { 200, R"({"bexmoor": {"version": " 1.2.0 "}})", true, "1.2.0" },
        // The service answered, but with no usable version: up to date as far as we know.
        { 200, R"({"bexmoor": {}})", true, "" },
        { 200, R"({"bexmoor": {"version": "v1.2"}})", true, "" },
        { 200, R"({"bexmoor": {"version": "1.2-beta"}})", true, "" },
        { 200, R"({"bexmoor": {"version": "12"}})", true, "" },
        { 200, R"({"bexmoor": {"version": 1.5}})", true, "1.5" },
        { 200, R"({"bexmoor": {"version": 2}})", true, "" },
        // A login page of a captive portal, a proxy's error page, anything else.
        { 200, "<html><body>Please sign in to the hotel Wi-Fi</body></html>", false, "" },
        { 200, R"(["bexmoor"])", false, "" },
        { 200, R"({"bexmoor": "1.1"})", false, "" },
        { 200, R"({"other": {"version": "1.1"}})", false, "" },
        { 200, "null", false, "" },
        { 200, "", false, "" },
        { 500, newerBody, false, "" },
        { 0, "", false, "" },
    };

    for (const auto& c : cases)
    {
        const auto reply = updates::readReply (c.status, c.body);
        EXPECT_EQ (reply.ok, c.ok) << c.status << " " << c.body;
        EXPECT_EQ (reply.release.version, juce::String (c.version)) << c.body;

        if (! c.ok)
        {
            EXPECT_TRUE (reply.release.page.isEmpty() && reply.release.mac.isEmpty() && reply.release.windows.isEmpty());
        }
    }

    const auto newer = updates::readReply (200, newerBody).release;
    EXPECT_EQ (newer.page, "https://corrand.com/bexmoor/1-1");
    EXPECT_EQ (newer.mac, "https://corrand.com/download/Bexmoor-1.1.dmg");
    EXPECT_EQ (newer.windows, "https://corrand.com/download/Bexmoor-1.1.exe");
}

// JSON's parser descends once per level: a reply nested deep enough would overflow the
// stack, so nesting beyond a few levels is refused before the parser sees it. Brackets in
// strings are text and do not count.
TEST (UpdateCheck, DeeplyNestedRepliesAreRefusedBeforeParsing)
{
    const auto nested = [] (int depth, const juce::String& inside = "1")
    {
        return juce::String::repeatedString ("[", depth) + inside + juce::String::repeatedString ("]", depth);
    };
    const auto withPad = [] (const juce::String& pad)
    {
        return R"({"bexmoor": {"version": "1.1", "pad": )" + pad + "}}";
    };

    struct Case { juce::String body; bool ok; };

    const Case cases[] = {
        { withPad (nested (updates::maxReplyNesting - 2)), true },  // at the limit with the two objects around it
        { withPad (nested (updates::maxReplyNesting - 1)), false },
        { withPad ("\"" + juce::String::repeatedString ("[{", 5000) + "\""), true },
        { withPad ("['" + juce::String::repeatedString ("]", 50) + "', " + nested (updates::maxReplyNesting - 3) + "]"), true },
        { withPad ("\"\\\"]]]]]]]]\"" ), true },                 // an escaped quote does not end the string
        { "{\"bexmoor\": " + juce::String::repeatedString ("[", 100000), false },
        { "{\"bexmoor\": " + juce::String::repeatedString ("{\"a\":", 60000), false },
        { withPad (nested (100000)), false },
    };

    for (const auto& c : cases)
    {
        const auto reply = updates::readReply (200, c.body);
        EXPECT_EQ (reply.ok, c.ok) << c.body.substring (0, 120);
        EXPECT_EQ (reply.release.version, c.ok ? "1.1" : "") << c.body.substring (0, 120);
    }
}

TEST (UpdateCheck, LinksWeWouldNotOpenAreDropped)
{
    // The notice offers WHAT'S NEW only for a page it can open, and DOWNLOAD falls
    // back to the page when the download link is unusable.
    for (auto link : { "http://corrand.com/bexmoor/1-1", "javascript:alert(1)", "https://evil.example/bexmoor",
                       "https://corrand.com@evil.example/", "https://corrand.com/$(touch /tmp/x)", "file:///etc/passwd" })
    {
        const auto body = juce::String (R"({"bexmoor": {"version": "1.1", "page": "%1", "mac": "%1", "windows": "%1"}})")
                              .replace ("%1", link);
        const auto reply = updates::readReply (200, body);
        EXPECT_TRUE (reply.ok) << link;
        EXPECT_EQ (reply.release.version, "1.1") << link;
        EXPECT_EQ (reply.release.page, "") << link;
        EXPECT_EQ (reply.release.mac, "") << link;
        EXPECT_EQ (reply.release.windows, "") << link;
    }
}

TEST (UpdateCheck, OutcomeOfACheck)
{
    using updates::Outcome;
    const auto release = [] (const char* version) { updates::Release r; r.version = version; return r; };

    struct Case { bool ok; const char* version; bool manual; const char* skipped; Outcome outcome; };

    const Case cases[] = {
        { true, "1.1", false, "", Outcome::showNotice },
        { true, "1.1", true, "", Outcome::showNotice },
        { true, "1.0.4", false, "", Outcome::nothing },
        { true, "1.0.4", true, "", Outcome::latestVersion },
        { true, "1.0.4.0", true, "", Outcome::latestVersion },
        { true, "1.0.3", true, "", Outcome::latestVersion },
        { true, "", true, "", Outcome::latestVersion },         // the service gave no usable version
        { true, "", false, "", Outcome::nothing },
        { false, "", true, "", Outcome::unreachable },
        { false, "", false, "", Outcome::nothing },
        // A skipped version keeps the automatic check quiet; a manual one shows it anyway.
        { true, "1.2.0", false, "1.2.0", Outcome::nothing },
        { true, "1.2.0", true, "1.2.0", Outcome::showNotice },
        { true, "1.2.1", false, "1.2.0", Outcome::showNotice },
        { true, "1.2.1", true, "1.2.0", Outcome::showNotice },
        // Skipping is by exact text: the same number written differently is announced again.
        { true, "1.2", false, "1.2.0", Outcome::showNotice },
    };

    for (const auto& c : cases)
        EXPECT_EQ (updates::outcomeOf (c.ok, release (c.version), c.manual, c.skipped), c.outcome)
            << c.ok << " " << c.version << " manual " << c.manual << " skipped " << c.skipped;
}

TEST (UpdateCheck, FetchAsksTheServiceAndReadsItsAnswer)
{
    struct Case
    {
        const char* name;
        LocalHttpServer::Reply reply;
        bool ok;
        const char* version;
        const char* page;
    };

    const juce::String notHttpsPage = R"({"bexmoor": {"version": "1.1", "page": "http://corrand.com/bexmoor/1-1",
                                          "mac": "https://corrand.com/download/Bexmoor-1.1.dmg"}})";

    const Case cases[] = {
        { "newer", Reply::with (200, newerBody), true, "1.1", "https://corrand.com/bexmoor/1-1" },
        { "same", Reply::with (200, sameBody), true, "1.0.4", "https://corrand.com/bexmoor/1-0-4" },
        { "garbage body", Reply::with (200, "<html>Sign in to continue</html>"), false, "", "" },
        { "server error", Reply::with (500, newerBody), false, "", "" },
        { "not found", Reply::with (404, ""), false, "", "" },
        { "redirect", Reply::redirectTo ("/moved"), true, "1.1", "https://corrand.com/bexmoor/1-1" },
        { "page not https", Reply::with (200, notHttpsPage), true, "1.1", "" },
    };

    for (const auto& c : cases)
    {
        LocalHttpServer server ([&c] (const LocalHttpServer::Request& request)
        {
            if (request.path == "/moved")
                return LocalHttpServer::Reply::with (200, newerBody);

            return c.reply;
        });

        const updates::ScopedServiceOrigin origin (server.origin());

        const auto answer = fetchOnce();
        ASSERT_TRUE (answer.has_value()) << c.name;
        EXPECT_TRUE (answer->onMessageThread) << c.name;
        EXPECT_EQ (answer->ok, c.ok) << c.name;
        EXPECT_EQ (answer->release.version, juce::String (c.version)) << c.name;
        EXPECT_EQ (answer->release.page, juce::String (c.page)) << c.name;

        // One plain GET of the endpoint that asks for JSON.
        const auto requests = server.requests();
        ASSERT_EQ (requests.size(), c.reply.location.isNotEmpty() ? 2u : 1u) << c.name;
        EXPECT_EQ (requests[0].method, "GET");
        EXPECT_EQ (requests[0].path, updates::endpointPath);
        EXPECT_TRUE (requests[0].headers.contains ("Accept: application/json", true)) << requests[0].headers.joinIntoString ("|");
    }
}

// A redirect may lead only to https on the maker's hosts. Relative ones are resolved
// against the address that answered.
TEST (UpdateCheck, RedirectsLeadOnlyToHttpsOnTheMakersHosts)
{
    const juce::String from ("https://corrand.com/wp-json/crd/v1/latest");

    struct Case { const char* location; const char* target; };

    const Case cases[] = {
        { "https://corrand.com/moved", "https://corrand.com/moved" },
        { "https://updates.corrand.com/v2/latest?from=1", "https://updates.corrand.com/v2/latest?from=1" },
        { "/moved", "https://corrand.com/moved" },
        { "moved", "https://corrand.com/wp-json/crd/v1/moved" },
        { "../v2/latest", "https://corrand.com/wp-json/crd/v2/latest" },
        { "//corrand.com/moved", "https://corrand.com/moved" },
        { " /moved ", "https://corrand.com/moved" },
        // Off https: plain http on the maker's own host, or another scheme.
        { "http://corrand.com/wp-json/crd/v1/latest", "" },
        { "HTTP://corrand.com/latest", "" },
        { "ftp://corrand.com/latest", "" },
        { "file:///etc/passwd", "" },
        { "javascript:alert(1)", "" },
        // Off the maker's hosts.
        { "https://evil.example/latest", "" },
        { "//evil.example/latest", "" },
        { "https://corrand.com.evil.example/latest", "" },
        { "https://evilcorrand.com/latest", "" },
        { "https://corrand.com@evil.example/latest", "" },
        { "https://corrand.com:8443/latest", "" },
        { "https://127.0.0.1/latest", "" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (updates::redirectTarget (from, c.location), juce::String (c.target)) << "\"" << c.location << "\"";
}

// Through the server standing in for the maker's host: a redirect that may not be followed
// fails the request, as a failed request does, however good the answer behind it; a good
// one is followed, up to the framework's usual five.
TEST (UpdateCheck, FetchFollowsOnlyRedirectsItMayFollow)
{
    const juce::String latestBody = R"({"bexmoor": {"version": "9.9"}})";

    struct Case
    {
        const char* name;
        juce::String location; // of the endpoint's redirect; "{port}" is the server's
        bool ok;
        std::vector<juce::String> paths; // requested in this order
    };

    const Case cases[] = {
        { "to plain http", "http://127.0.0.1:{port}/latest", false, { updates::endpointPath } },
        { "to another host", "http://localhost:{port}/latest", false, { updates::endpointPath } },
        { "on the same host", "https://corrand.com/moved", true, { updates::endpointPath, "/moved" } },
        { "to a subdomain", "https://updates.corrand.com/moved?from=1", true, { updates::endpointPath, "/moved?from=1" } },
        { "relative", "moved", true, { updates::endpointPath, "/wp-json/crd/v1/moved" } },
        { "five in a row", "/hop/4", true, { updates::endpointPath, "/hop/4", "/hop/3", "/hop/2", "/hop/1", "/hop/0" } },
        { "six in a row", "/hop/5", false, { updates::endpointPath, "/hop/5", "/hop/4", "/hop/3", "/hop/2", "/hop/1" } },
    };

    for (const auto& c : cases)
    {
        LocalHttpServer server ([&c, &latestBody, &server] (const LocalHttpServer::Request& request)
        {
            if (request.path == updates::endpointPath)
                return Reply::redirectTo (c.location.replace ("{port}", juce::String (server.port())));

            // Each hop leads one nearer to the answer at /hop/0.
            if (request.path.startsWith ("/hop/") && request.path != "/hop/0")
                return Reply::redirectTo ("/hop/" + juce::String (request.path.getTrailingIntValue() - 1));

            if (request.path == "/latest")
                return Reply::with (200, latestBody);

            return Reply::with (200, newerBody);
        });

        const updates::ScopedServiceOrigin origin (server.origin());

        const auto answer = fetchOnce();
        ASSERT_TRUE (answer.has_value()) << c.name;
        EXPECT_EQ (answer->ok, c.ok) << c.name;
        EXPECT_EQ (answer->release.version, c.ok ? "1.1" : "") << c.name;

        std::vector<juce::String> paths;

        for (const auto& request : server.requests())
            paths.push_back (request.path);

        EXPECT_EQ (paths, c.paths) << c.name;
    }
}

TEST (UpdateCheck, FetchGivesUpOnRefusedAndStalledServers)
{
    {
        const updates::ScopedServiceOrigin origin ("http://127.0.0.1:" + juce::String (LocalHttpServer::refusedPort()));
        const auto answer = fetchOnce();
        ASSERT_TRUE (answer.has_value());
        EXPECT_FALSE (answer->ok);
    }

    // Accepts, reads the request and never answers: the request ends on its own
    // (after its 5 s time-out) and reports failure; the client is the one who hangs up.
    LocalHttpServer stalled ([] (const LocalHttpServer::Request&) { return LocalHttpServer::Reply::silence(); });
    const updates::ScopedServiceOrigin origin (stalled.origin());
    const auto answer = fetchOnce();
    ASSERT_TRUE (answer.has_value());
    EXPECT_FALSE (answer->ok);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return stalled.connectionsClosedByClient() == 1; }));
}

// Replies no service sends: nested to overflow the parser, far too long, or paced so
// slowly that they would hold the request for as long as the server likes. Each is not
// ok, and the request is the one that hangs up.
TEST (UpdateCheck, HostileRepliesAreNotOkAndEndTheRequest)
{
    const juce::String head (R"({"bexmoor": {"version": "9.9", "pad": ")");
    const juce::String tail ("\"}}");

    // 400 MB of a valid reply, made while it is sent, 64 KiB at a time.
    constexpr juce::int64 huge = 400'000'000;
    const auto hugePieces = [=] (juce::int64 sent) -> std::string
    {
        const auto padding = huge - head.length() - tail.length();

        if (sent == 0)
            return head.toStdString();

        const auto left = padding - (sent - head.length());

        if (left > 0)
            return std::string ((size_t) juce::jmin (left, (juce::int64) 65536), 'x');

        return sent < huge ? tail.toStdString() : std::string();
    };

    // A few bytes every 20 ms for as long as the connection lasts: a body at this pace is
    // well above the transfer's own idle limit (100 bytes a second), and far below reaching
    // the size limit within the deadline. The pace is only the server's; nothing here
    // depends on it, since the trickle never ends.
    const auto trickle = [] (std::string first, std::string then)
    {
        return [first, then] (juce::int64 sent)
        {
            if (sent == 0)
                return first;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            return then;
        };
    };

    // A deadline short enough to keep the test quick. Only it ends the body's trickle; a
    // trickling head the transfer gives up after 5 s of no body, so a deadline under that
    // shows that connecting counts against it too.
    constexpr int shortDeadlineMs = 1000;

    struct Case
    {
        const char* name;
        Reply reply;
        int deadlineMs;
        bool hangsUp; // the client closes the connection before the answer ends
    };

    const auto deeplyNested = "{\"bexmoor\": " + juce::String::repeatedString ("[", 100000);
    const auto nestedWithinTheSize = "{\"bexmoor\": " + juce::String::repeatedString ("[", updates::maxReplyBytes - 20);
    const auto justTooLong = head + juce::String::repeatedString ("x", updates::maxReplyBytes - head.length() - tail.length() + 1) + tail;

    const Case cases[] = {
        { "nested 100,000 deep", Reply::with (200, deeplyNested), updates::requestDeadlineMs, false },
        { "nested deep within the size", Reply::with (200, nestedWithinTheSize), updates::requestDeadlineMs, false },
        { "one byte too long", Reply::with (200, justTooLong), updates::requestDeadlineMs, false },
        { "400 MB", Reply::streamed (huge, hugePieces), updates::requestDeadlineMs, true },
        { "body trickles", Reply::streamed (-1, trickle (head.toStdString(), "xxxxxxxxxxxxxxxx")), shortDeadlineMs, true },
        { "head trickles", Reply::streamed (-1, trickle ("HTTP/1.1 200 OK\r\n", "X-Pad: xxxxxx\r\n"), true), shortDeadlineMs, true },
    };

    ASSERT_LE (nestedWithinTheSize.length(), updates::maxReplyBytes);
    ASSERT_EQ (justTooLong.length(), updates::maxReplyBytes + 1);

    for (const auto& c : cases)
    {
        LocalHttpServer server ([&c] (const LocalHttpServer::Request&) { return c.reply; });
        const updates::ScopedServiceOrigin origin (server.origin());

        const auto answer = fetchOnce (c.deadlineMs);
        ASSERT_TRUE (answer.has_value()) << c.name;
        EXPECT_FALSE (answer->ok) << c.name;
        EXPECT_EQ (answer->release.version, "") << c.name;

        if (c.hangsUp)
        {
            EXPECT_TRUE (pumpMessagesUntil ([&] { return server.connectionsClosedByClient() == 1; })) << c.name;
        }
    }

    // Just within the size the same reply is the service's.
    LocalHttpServer server ([&] (const LocalHttpServer::Request&)
    {
        return Reply::with (200, head + juce::String::repeatedString ("x", updates::maxReplyBytes - head.length() - tail.length()) + tail);
    });
    const updates::ScopedServiceOrigin origin (server.origin());
    const auto answer = fetchOnce();
    ASSERT_TRUE (answer.has_value());
    EXPECT_TRUE (answer->ok);
    EXPECT_EQ (answer->release.version, "9.9");
}

TEST (UpdateCheck, TwoRequestsAtOnceAnswerEachOnItsOwn)
{
    LocalHttpServer server ([] (const LocalHttpServer::Request&) { return LocalHttpServer::Reply::with (200, newerBody); });
    const updates::ScopedServiceOrigin origin (server.origin());

    int answers = 0;
    updates::Requests requests;
    requests.fetch ([&answers] (bool ok, updates::Release r) { answers += ok && r.version == "1.1" ? 1 : 100; });
    requests.fetch ([&answers] (bool ok, updates::Release r) { answers += ok && r.version == "1.1" ? 1 : 100; });

    EXPECT_TRUE (pumpMessagesUntil ([&] { return answers >= 2; }));
    EXPECT_EQ (answers, 2);
    EXPECT_EQ (server.requests().size(), 2u);
}

// Quitting must not wait for a request, and no answer may be posted once the program
// quits: the owner of the requests cancels and joins them before the framework shuts
// down, and the answer is dropped with its data, never called. Each runs in a child
// process that shuts down as the program does on quitting, then exits.
TEST (UpdateCheckExit, QuittingWhileARequestHangsNeitherCrashesNorWaits)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT ({
        LocalHttpServer stalled ([] (const LocalHttpServer::Request&) { return LocalHttpServer::Reply::silence(); });
        const updates::ScopedServiceOrigin origin (stalled.origin());
        updates::Requests requests;
        requests.fetch ([] (bool, updates::Release) { std::_Exit (3); });

        if (! pumpMessagesUntil ([&] { return stalled.requests().size() == 1; }))
            std::_Exit (4);

        requests.stop(); // with the request still waiting on the server
        stalled.stop();  // std::exit runs no destructors: the server's threads end here
        juce::shutdownJuce_GUI();
        std::exit (0);
    }, ::testing::ExitedWithCode (0), "");
}

TEST (UpdateCheckExit, AnAnswerAfterTheLoopHasGoneIsDropped)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT ({
        LocalHttpServer stalled ([] (const LocalHttpServer::Request&) { return LocalHttpServer::Reply::silence(); });
        const updates::ScopedServiceOrigin origin (stalled.origin());

        // The callback's data tells when it is released: on the request thread, once
        // the answer could not be posted.
        static std::atomic<bool> released { false };
        auto token = std::shared_ptr<int> (new int (0), [] (int* p) { delete p; released = true; });
        updates::Requests requests;
        requests.fetch ([token] (bool, updates::Release) { std::_Exit (3); });
        token.reset();

        if (! pumpMessagesUntil ([&] { return stalled.requests().size() == 1; }))
            std::_Exit (4);

        // Quitting: the request is cancelled and joined. Its answer was never posted: a
        // posted answer would hold the callback's data in the message queue.
        requests.stop();

        if (! released)
            std::_Exit (5);

        stalled.stop(); // std::exit runs no destructors: the server's threads end here
        juce::shutdownJuce_GUI();
        std::exit (0);
    }, ::testing::ExitedWithCode (0), "");
}
