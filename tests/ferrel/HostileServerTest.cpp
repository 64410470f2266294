// The RTMP client against a scripted server that misbehaves: it must end the session cleanly, in time,
// without a deep recursion and without holding on to what the server announced.
#include "AmfCheck.h"
#include "Ferrel.h"
#include "HeapInUse.h"
#include "RtmpPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Session = testenv::RtmpPeer::Session;
using testsupport::HeapInUse;

// Seconds since t0 as a double, for comparing against fractional bounds.
double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// What ConnectBounded saw; seconds spans the whole call, the join after any Stop included.
struct ConnectOutcome {
    bool connected;
    bool hung;  // still inside Connect at the bound (then stopped)
    double seconds;
};

// Connect on a thread of its own, stopped from this thread if it outlives boundSec.
ConnectOutcome ConnectBounded(Ferrel& f, const std::string& url, int timeout, bool publish, double boundSec) {
    // Connect runs on its own thread and reports through this promise, so this thread can wait for
    // it with a bound.
    std::promise<bool> done;
    std::future<bool> result = done.get_future();
    const auto t0 = Clock::now();
    std::thread t([&] { done.set_value(f.Connect(url.c_str(), timeout, timeout, timeout, publish)); });
    const bool hung = result.wait_for(std::chrono::duration<double>(boundSec)) != std::future_status::ready;
    // Stop must make the hung Connect return; if it did not, the join below would wait out
    // Connect's own time-outs.
    if (hung) f.Stop();
    t.join();
    // The thread set the value before the join returned, so get returns at once; the references
    // the lambda took to locals stay valid until that join.
    return {result.get(), hung, Since(t0)};
}

// Big-endian bytes of v: 258 becomes 00 00 01 02.
std::string Be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Answers connect and createStream, then only pings.
void PingsForever(Session& s, std::atomic<bool>* pinging) {
    // Each failed step returns, ending the scripted session.
    if (!s.Handshake()) return;
    double txn = s.WaitCommand("connect");
    if (txn < 0) return;
    s.AnswerConnect(txn);
    txn = s.WaitCommand("createStream");
    if (txn < 0) return;
    s.AnswerCreateStream(txn);
    // Chunk stream 2, message type 4 carrying event 6 with the counter as its four-byte value,
    // every 200 ms, until the peer is stopping or a send fails.
    for (uint32_t i = 0; !s.Stopping(); ++i) {
        if (!s.Send(2, 4, 0, 0, std::string("\x00\x06", 2) + Be32(i))) return;
        *pinging = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

TEST(FerrelHostileServer, ConnectEndsByItsDeadlineAndAtStop) {
    struct Row {
        const char* what;
        std::function<void(Session&, std::atomic<bool>*)> script;
        bool stopEarly;  // Stop from another thread once the server is pinging
    };
    const Row rows[] = {
        {"handshake dripped a byte every half second", [](Session& s, std::atomic<bool>*) { s.Handshake(500); }, false},
        {"answers connect and createStream, then only pings", PingsForever, false},
        {"silent after the handshake", [](Session& s, std::atomic<bool>*) { s.Handshake(); }, false},
        {"Stop while the server only pings", PingsForever, true},
    };
    // Each row runs once playing and once publishing, with a fresh peer and a fresh client.
    for (const Row& row : rows) {
        for (bool publish : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (publish ? " (publish)" : " (play)"));
            std::atomic<bool> pinging{false};
            testenv::RtmpPeer peer([&](Session& s) { row.script(s, &pinging); });
            Ferrel f;
            std::thread stopper;
            if (row.stopEarly) {
                // Waits for the first ping, at most 10 s, then stops the Connect running on
                // ConnectBounded's thread.
                stopper = std::thread([&] {
                    const auto end = Clock::now() + std::chrono::seconds(10);
                    while (!pinging && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    f.Stop();
                });
            }
            // With 30 s time-outs only Stop can end the stopping row within 5 s; the other rows
            // must end within their 2 s time-out plus 1.5 s, and 8 s counts as hung.
            const int timeout = row.stopEarly ? 30 : 2;
            const ConnectOutcome out = ConnectBounded(f, peer.Url("s"), timeout, publish, 8);
            // Joined before the checks, so the stopper's Stop has returned.
            if (stopper.joinable()) stopper.join();
            EXPECT_FALSE(out.hung);
            EXPECT_FALSE(out.connected);
            EXPECT_FALSE(f.IsConnected());
            EXPECT_LT(out.seconds, row.stopEarly ? 5.0 : timeout + 1.5);
            f.Close();
        }
    }
}

// A host name is looked up off the connecting thread (so that the deadline and Stop bound the lookup too).
TEST(FerrelHostileServer, AServerNamedByHostNameIsReached) {
    testenv::RtmpPeer peer([](Session& s) { s.AcceptStream(false); });
    Ferrel f;
    // A host name instead of an address, so Connect must look it up before reaching the peer.
    const std::string url = "rtmp://localhost:" + std::to_string(peer.Port()) + "/live/s";
    EXPECT_TRUE(f.Connect(url.c_str(), 5, 5, 5, false));
    f.Close();
}

TEST(FerrelHostileServer, DeeplyNestedAmfEndsTheSession) {
    const std::string deep = testenv::AmfDeepObject(200000);  // about 600 kB
    // The command name, transaction 0 and a null, then the deeply nested object as the status
    // argument.
    const std::string deepStatus = testenv::AmfString("onStatus") + testenv::AmfNumber(0) + testenv::AmfNull() + deep;
    struct Row {
        const char* what;
        bool publish;
        bool afterStart;  // sent once the stream started (else instead of the start status)
        // 20 and 18 are RTMP's AMF0 command and data messages; 17 is the AMF3 command, which
        // begins with one extra zero byte.
        uint8_t type;
        std::string body;
    };
    const Row rows[] = {
        {"onStatus answering play", false, false, 20, deepStatus},
        {"onStatus answering publish", true, false, 20, deepStatus},
        {"AMF3-wrapped onStatus answering play", false, false, 17, std::string(1, '\0') + deepStatus},
        {"onMetaData while playing", false, true, 18, testenv::AmfString("onMetaData") + deep},
        {"onStatus while playing", false, true, 20, deepStatus},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testenv::RtmpPeer peer([&](Session& s) {
            if (!s.Handshake()) return;
            double txn = s.WaitCommand("connect");
            s.AnswerConnect(txn);
            txn = s.WaitCommand("createStream");
            s.AnswerCreateStream(txn);
            if (s.WaitCommand(row.publish ? "publish" : "play") < 0) return;
            // Here the start status goes first, so Connect succeeds and the deep message arrives
            // while reading.
            if (row.afterStart) {
                s.SendStatus("status", "NetStream.Play.Start");
            }
            // A large chunk size so that the body of about 600 kB goes out in few chunks.
            s.SetChunkSize(65536);
            s.Send(5, row.type, 1, 0, row.body);
        });
        Ferrel f;
        const ConnectOutcome out = ConnectBounded(f, peer.Url("s"), 5, row.publish, 10);
        EXPECT_FALSE(out.hung);
        // Connect succeeds only where the start status came first; elsewhere the deep message
        // stands in for it and Connect must fail, not hang.
        EXPECT_EQ(row.afterStart, out.connected);
        if (out.connected) {
            uint8_t buf[10240];
            int n = 0;
            const auto t0 = Clock::now();
            // Reads until a result that is not positive, or 10 s; the end must be a negative read.
            while ((n = f.ReadPacket(buf, sizeof(buf))) > 0 && Since(t0) < 10) {}
            EXPECT_LT(n, 0);
            EXPECT_TRUE(f.IsReadStopped());
        }
        f.Close();
    }
}

// Nesting of every container kind counts; what librtmp would fail to decode is refused before it does.
TEST(AmfCheck, Verdicts) {
    using testenv::AmfNumber;
    using testenv::AmfString;
    // The AMF0 null marker, the innermost value of each nest.
    const std::string null("\x05", 1);
    // nest(open, close, 3) gives open open open null close close close.
    auto nest = [&](const std::string& open, const std::string& close, int levels) {
        std::string s;
        for (int i = 0; i < levels; ++i) s += open;
        s += null;
        for (int i = 0; i < levels; ++i) s += close;
        return s;
    };
    const std::string obj(
        "\x03\x00\x01"
        "a",
        4);  // an object whose first property "a" opens the next
    // An ECMA array counting one entry, whose property "a" holds the next level; it closes with
    // the same end marker as an object.
    const std::string ecma(
        "\x08\x00\x00\x00\x01\x00\x01"
        "a",
        8);
    // A strict array of one element, that element being the next level; strict arrays have no end
    // marker, so the close is empty.
    const std::string arr("\x0a\x00\x00\x00\x01", 5);
    // An empty property name followed by the object-end marker.
    const std::string end("\x00\x00\x09", 3);
    struct Row {
        const char* what;
        std::string body;
        AmfVerdict verdict;
    };
    // Each container kind passes at kAmfMaxDepth and is TooDeep at one more; bodies cut short or
    // using the reference or AMF3 markers are Malformed, while an object left open at the end
    // still passes.
    const Row rows[] = {
        {"a command", AmfString("_result") + AmfNumber(1) + std::string("\x05", 1), AmfVerdict::Ok},
        {"objects at the depth limit", nest(obj, end, kAmfMaxDepth), AmfVerdict::Ok},
        {"objects one deeper", nest(obj, end, kAmfMaxDepth + 1), AmfVerdict::TooDeep},
        {"ECMA arrays one deeper", nest(ecma, end, kAmfMaxDepth + 1), AmfVerdict::TooDeep},
        {"strict arrays at the limit", nest(arr, "", kAmfMaxDepth), AmfVerdict::Ok},
        {"strict arrays one deeper", nest(arr, "", kAmfMaxDepth + 1), AmfVerdict::TooDeep},
        {"an unterminated object at the end",
         std::string("\x03\x00\x01"
                     "a\x05",
                     5),
         AmfVerdict::Ok},
        {"a truncated number", AmfNumber(1).substr(0, 5), AmfVerdict::Malformed},
        {"a string longer than the body",
         std::string("\x02\x00\x10"
                     "ab",
                     5),
         AmfVerdict::Malformed},
        {"a strict array counting more than it holds", std::string("\x0a\x00\x00\x00\x03\x05", 6),
         AmfVerdict::Malformed},
        {"a reference", std::string("\x07\x00\x01", 3), AmfVerdict::Malformed},
        {"an AMF3 value", std::string("\x11\x01", 2), AmfVerdict::Malformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.verdict, AmfCheck(reinterpret_cast<const uint8_t*>(row.body.data()), row.body.size()));
    }
}

TEST(FerrelHostileServer, NonsenseAfterPlayStartEndsTheStreamWithoutHoardingMemory) {
    // A fixed seed makes the garbage the same on every run.
    std::mt19937 rng(11);
    // 2 << 20 bytes, 2 MiB.
    std::string garbage(2 << 20, 0);
    for (char& c : garbage) c = char(rng());
    // A 5-byte video prefix and 300 payload bytes: 305 bytes.
    const std::string video = std::string("\x17\x01\x00\x00\x00", 5) + std::string(300, '\x11');
    struct Row {
        const char* what;
        std::function<void(Session&)> nonsense;
    };
    const Row rows[] = {
        {"chunk size 0",
         [&](Session& s) {
             s.SetChunkSize(0);
             // After chunk size 0, up to 2000 video messages, stopping at the first failed send.
             for (int i = 0; i < 2000 && s.Send(6, 9, 1, 40 + i, video); ++i) {}
         }},
        {"2 MB of garbage", [&](Session& s) { s.SendRaw(garbage); }},
        {"a video message claiming 16 MB",
         [&](Session& s) {
             s.SendRaw(std::string("\x06\x00\x00\x28\xff\xff\xff\x09\x01\x00\x00\x00", 12) + std::string(4096, 'x'));
         }},
        {"a chunk of a chunk stream never opened", [&](Session& s) { s.SendRaw("\xc9" + std::string(200, 'y')); }},
        {"an undecodable command",
         [&](Session& s) {
             s.Send(3, 20, 0, 0,
                    testenv::AmfString("onStatus") + testenv::AmfNumber(0) + std::string("\x02\x00\x64zz", 5));
         }},
        {"a message stalled half way",
         [&](Session& s) {
             // A 1 MiB chunk size, yet only 512 KiB of the message body follow and then nothing
             // more, so reading must end without the rest.
             s.SetChunkSize(1 << 20);
             std::string head("\x06\x00\x00\x50\x10\x00\x00\x09\x01\x00\x00\x00", 12);
             s.SendRaw(head + std::string(512 * 1024, '\x27'));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testenv::RtmpPeer peer([&](Session& s) {
            // One good video message at timestamp 20 goes out before each row's nonsense.
            if (!s.AcceptStream(false)) return;
            s.Send(6, 9, 1, 20, video);
            row.nonsense(s);
        });
        Ferrel f;
        // Measured before Connect, so the growth counts everything the client kept during the
        // session.
        const size_t before = HeapInUse();
        ASSERT_TRUE(f.Connect(peer.Url("s").c_str(), 5, 2, 5, false));
        uint8_t buf[10240];
        int n = 0;
        size_t got = 0;
        const auto t0 = Clock::now();
        // Adds up bytes read until a result that is not positive, or 10 s.
        while ((n = f.ReadPacket(buf, sizeof(buf))) > 0 && Since(t0) < 10) {
            got += size_t(n);
        }
        EXPECT_LT(n, 0);
        EXPECT_TRUE(f.IsReadStopped());
        // 13 header bytes plus one tag of 11 + 305 + 4: at least 333 bytes.
        EXPECT_GE(got, 13u + 11 + video.size() + 4);  // the header and the good tag came first
        const size_t after = HeapInUse();
        // Growth must stay under 64 MiB; a heap that shrank counts as zero growth.
        EXPECT_LT(after > before ? after - before : 0, size_t(64) << 20);
        f.Close();
    }
}

// Messages that are already here go out in one read (up to its size), the good ones before a bad one
// that ends the stream; WaitForData returns once data is here and at Stop.
TEST(FerrelHostileServer, ArrivedMessagesGoOutTogetherAndTheEndAfterThem) {
    const std::string video = std::string("\x17\x01\x00\x00\x00", 5) + std::string(200, '\x11');
    // 11 header bytes, the 205-byte body and 4 trailing bytes: 220 per tag.
    const size_t tag = 11 + video.size() + 4;
    // The same undecodable command as in the previous test.
    const std::string bad = testenv::AmfString("onStatus") + testenv::AmfNumber(0) + std::string("\x02\x00\x64zz", 5);
    struct Row {
        const char* what;
        bool badLast;
        int size;          // of each read
        size_t firstRead;  // bytes of the first read
    };
    // First reads of 13 + 3*220 = 673 bytes, 100 bytes, and 13 + 2*220 = 453 bytes.
    const Row rows[] = {
        {"three tags with the header", false, 10240, 13 + 3 * tag},
        {"reads no larger than asked", false, 100, 100},
        {"an undecodable command after two tags", true, 10240, 13 + 2 * tag},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::atomic<bool> sent{false}, release{false};
        // The session holds until release, so any end of the stream comes from the bad message or
        // from Stop.
        testenv::RtmpPeer peer([&](Session& s) {
            if (!s.AcceptStream(false)) return;
            for (int i = 0; i < (row.badLast ? 2 : 3); ++i) s.Send(6, 9, 1, 40 + i, video);
            if (row.badLast) s.Send(3, 20, 0, 0, bad);
            sent = true;
            while (!release && !s.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        Ferrel f;
        ASSERT_TRUE(f.Connect(peer.Url("s").c_str(), 5, 5, 5, false));
        const auto t0 = Clock::now();
        while (!sent && Since(t0) < 10) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(sent);
        // Messages are waiting, so WaitForData returns true.
        EXPECT_TRUE(f.WaitForData());
        std::vector<uint8_t> buf(size_t(row.size));
        EXPECT_EQ(int(row.firstRead), f.ReadPacket(buf.data(), row.size));
        size_t total = row.firstRead;
        int n = 0;
        // Drains the remaining good bytes in reads of the row's size.
        while (total < 13 + (row.badLast ? 2 : 3) * tag && (n = f.ReadPacket(buf.data(), row.size)) > 0)
            total += size_t(n);
        EXPECT_EQ(13 + (row.badLast ? 2 : 3) * tag, total);
        if (row.badLast) {
            // After the good bytes the bad command ends the stream: -1, a stopped read, and
            // WaitForData false.
            EXPECT_EQ(-1, f.ReadPacket(buf.data(), row.size));
            EXPECT_TRUE(f.IsReadStopped());
            EXPECT_FALSE(f.WaitForData());
        } else {
            // Everything is read, so WaitForData can only return through the Stop made 50 ms
            // later.
            std::thread stopper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                f.Stop();
            });
            f.WaitForData();  // nothing buffered: it returns at Stop (a hang fails the run)
            stopper.join();
            EXPECT_EQ(-1, f.ReadPacket(buf.data(), row.size));
        }
        // Lets the peer's script return.
        release = true;
        f.Close();
    }
}

// A reading server answers pings whenever it reads, so it is never lost however it batches its reads; one
// that stopped reading is lost within 20 s at any bitrate with the default time-outs (a server that answers
// no ping once its buffers fill), and so is one that ends the stream or sends nonsense. The rows run at once.
TEST(FerrelHostileServer, PublisherIsLostWhenItsServerStopsReadingAndOnlyThen) {
    // A scenario: how the server reads and answers pings, the publisher's rate and send time-out,
    // and whether and by when it must be lost.
    struct Row {
        const char* what;
        int readEveryMs;  // 0: stops reading once the stream started
        bool answersPings;
        int bytesPerSecond;  // 0: 64 KiB messages as fast as the sends go (they block once the buffers fill)
        int receiveBuffer;   // the server's, 0: the default
        int sendTimeout;
        bool lost;
        double seconds;                                // lost within (a lost row), or watched for (a live one)
        std::function<void(Session&)> then = nullptr;  // sent once the stream started
    };
    const Row rows[] = {
        {"stalled at 1,000 B/s", 0, true, 1000, 0, 30, true, 20},
        {"stalled at 6,000 B/s", 0, true, 6000, 0, 30, true, 20},
        {"stalled, sends blocked", 0, true, 0, 0, 30, true, 20},
        {"stalled, answering no pings, sends blocked", 0, false, 0, 0, 30, true, 20},
        {"stalled at 50 KB/s, 1 MiB buffer, 1 s send time-out", 0, true, 50000, 1 << 20, 1, true, 12},
        {"reads every 700 ms at 20 KB/s", 700, true, 20000, 0, 30, false, 25},
        {"reads every 700 ms at 50 KB/s", 700, true, 50000, 0, 30, false, 25},
        {"reads every 1.5 s at 20 KB/s", 1500, true, 20000, 0, 30, false, 25},
        {"reads every 1.5 s at 50 KB/s", 1500, true, 50000, 0, 30, false, 25},
        {"reads every 2 s at 50 KB/s", 2000, true, 50000, 0, 30, false, 25},
        {"reads every 700 ms at 20 KB/s, answering no pings", 700, false, 20000, 0, 30, false, 25},
        {"ends the stream with an error status", 700, true, 6000, 0, 30, true, 5,
         [](Session& s) { s.SendStatus("error", "NetStream.Publish.BadName"); }},
        {"sends a chunk of a stream never opened", 700, true, 6000, 0, 30, true, 5,
         [](Session& s) { s.SendRaw("\xc9" + std::string(200, 'y')); }},
    };
    struct Outcome {
        bool connected = false;
        bool lost = false;
        double seconds = 0;
    };
    // One Outcome for each row, written only by that row's thread.
    std::vector<Outcome> outcomes(std::size(rows));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(rows); ++i) {
        // Each thread binds its own row and outcome by reference; the vectors are not resized
        // while threads run.
        threads.emplace_back([&row = rows[i], &out = outcomes[i]] {
            testenv::RtmpPeer peer(
                [&](Session& s) {
                    // Set before AcceptStream, so pings go unanswered from the start in those
                    // rows.
                    s.answerPings = row.answersPings;
                    if (!s.AcceptStream(true)) return;
                    if (row.then) row.then(s);
                    // Stalled rows return here and read nothing more; the others read in batches
                    // every readEveryMs.
                    if (row.readEveryMs > 0) s.ReadInBatches(row.readEveryMs);
                },
                row.receiveBuffer);
            Ferrel f;
            // The fourth argument is the row's send time-out: 1 s in one row, 30 s in the others.
            out.connected = f.Connect(peer.Url("s").c_str(), 5, 30, row.sendTimeout, true);
            // One send for every 50 ms: 1000 B/s gives 50 bytes, 6000 gives 300, 50000 gives 2500;
            // a zero rate sends 65536 bytes back to back.
            const int size = row.bytesPerSecond > 0 ? row.bytesPerSecond / 20 : 64 << 10;
            std::string body(size_t(size), '\x27');
            body[1] = 1;
            const auto t0 = Clock::now();
            auto next = t0;
            // Sends until the loss is noticed or the row's seconds have passed.
            for (unsigned ts = 0; out.connected && f.IsConnected() && Since(t0) < row.seconds; ts += 50) {
                f.SendH264Packet(reinterpret_cast<const uint8_t*>(body.data()), size, false, ts);
                // Only paced rows sleep; the others send again at once until a send blocks.
                if (row.bytesPerSecond > 0) std::this_thread::sleep_until(next += std::chrono::milliseconds(50));
            }
            out.lost = !f.IsConnected();
            out.seconds = Since(t0);
            f.Close();
        });
    }
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        ASSERT_TRUE(outcomes[i].connected);
        // Live rows must stay connected for all 25 s; lost rows must be lost within their bound.
        EXPECT_EQ(rows[i].lost, outcomes[i].lost) << "after " << outcomes[i].seconds << " s";
        if (rows[i].lost) {
            EXPECT_LT(outcomes[i].seconds, rows[i].seconds);
        }
    }
}

}  // namespace
