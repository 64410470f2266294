// The RTMP client against nginx-rtmp on loopback.
#include "Ferrel.h"
#include "NginxRtmp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One FLV tag as FlvCutter cuts it: the type byte, the timestamp with its extension byte as the
// top eight bits, and the body without the 11-byte tag header or the 4-byte size that follows it.
struct Tag {
    int type;
    unsigned ts;
    std::vector<uint8_t> body;
};

// Cuts an FLV byte stream into tags (after the 13-byte header).
struct FlvCutter {
    // Bytes fed but not yet cut; a partial tag waits here until the rest of it arrives in a later
    // Feed.
    std::vector<uint8_t> buf;
    // Set once the 13 header bytes have been checked and dropped, so later Feeds go straight to
    // cutting tags.
    bool header = false;
    std::vector<Tag> tags;
    // On the first Feeds nothing is cut until 13 bytes are buffered; after that every complete tag
    // is moved into tags and any tail stays in buf.
    void Feed(const uint8_t* p, int n) {
        buf.insert(buf.end(), p, p + n);
        if (!header) {
            if (buf.size() < 13) return;
            EXPECT_EQ(0, memcmp(buf.data(), "FLV\x01", 4));
            buf.erase(buf.begin(), buf.begin() + 13);
            header = true;
        }
        while (buf.size() >= 11) {
            // The body length is the 24-bit big-endian value in bytes 1 to 3; a whole tag needs it
            // plus 11 header bytes plus 4 trailing bytes, so a 200-byte body waits until 215 bytes
            // are buffered.
            size_t len = (size_t(buf[1]) << 16) | (size_t(buf[2]) << 8) | buf[3];
            if (buf.size() < len + 15) return;
            // Bytes 4 to 6 give the low 24 bits and byte 7 the top 8: for example 00 01 2C 00
            // gives 300.
            unsigned ts = (unsigned(buf[4]) << 16) | (unsigned(buf[5]) << 8) | buf[6] | (unsigned(buf[7]) << 24);
            tags.push_back({buf[0], ts, std::vector<uint8_t>(buf.begin() + 11, buf.begin() + 11 + len)});
            // Erasing the trailing 4 bytes as well leaves buf[0] at the next tag's type byte.
            buf.erase(buf.begin(), buf.begin() + long(len + 15));
        }
    }
};

// Metadata with a fixed 21-byte SPS and 4-byte PPS at 320x240 and 10 fps, plus mono audio; the
// player test below checks the headers built from exactly these values.
_RTMPMetadata MakeMeta() {
    _RTMPMetadata m;
    const uint8_t sps[] = {0x67, 0x42, 0xc0, 0x0b, 0xda, 0x05, 0x07, 0xe8, 0x40, 0x00, 0x00,
                           0x03, 0x00, 0x40, 0x00, 0x00, 0x05, 0x03, 0xc5, 0x0a, 0xa8};
    const uint8_t pps[] = {0x68, 0xce, 0x3c, 0x80};
    m.hasVideo = 1;
    m.width = 320;
    m.height = 240;
    m.frameRate = 10;
    m.spsLen = sizeof(sps);
    memcpy(m.sps, sps, sizeof(sps));
    m.ppsLen = sizeof(pps);
    memcpy(m.pps, pps, sizeof(pps));
    m.hasAudio = 1;
    m.audioProfile = 1;
    m.audioSampleRateIndex = 7;
    m.audioChannels = 1;
    return m;
}

class FerrelTest : public ::testing::Test {
protected:
    // Each test gets a freshly started nginx; a start failure ends the test with the text it
    // reported.
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(nginx_.Start(&err)) << err;
    }
    testenv::NginxRtmp nginx_;
};

TEST_F(FerrelTest, SequenceHeadersHaveTheSharedLayout) {
    _RTMPMetadata m;
    m.spsLen = 10;
    m.sps[1] = 0x42;
    m.sps[2] = 0xc0;
    m.sps[3] = 0x0b;
    m.ppsLen = 4;
    std::string avc = Ferrel::AvcSequenceHeader(m);
    // 30 bytes are 16 of framing plus the 10-byte SPS and the 4-byte PPS; the same 16 appear in
    // the player test's 16 + 21 + 4.
    ASSERT_EQ(30u, avc.size());
    // The prefix carries sps[1] to sps[3] unchanged, then the SPS length 10 as the two bytes 0x00
    // 0x0A.
    EXPECT_EQ(std::string("\x17\x00\x00\x00\x00\x01\x42\xc0\x0b\xff\xe1\x00\x0a", 13), avc.substr(0, 13));
    m.audioProfile = 1;
    m.audioSampleRateIndex = 4;
    m.audioChannels = 2;
    // The two config bytes agree with profile 1 in the top five bits (00001), index 4 in the next
    // four (0100), channels 2 in the next four (0010) and three zero bits: 0x0A 0x10.
    EXPECT_EQ(std::string("\xAF\x00\x0A\x10", 4), Ferrel::AacSequenceHeader(m));
    // A length past the SPS buffer, or a negative PPS length, must give an empty header instead of
    // a copy out of bounds.
    m.spsLen = 5000;  // a lying length is bounded
    m.ppsLen = -3;
    EXPECT_TRUE(Ferrel::AvcSequenceHeader(m).empty());
}

TEST_F(FerrelTest, PublishedTagsReachAPlayerInOrder) {
    Ferrel pub;
    // The query and the space-separated options after the stream name travel inside the URL; this
    // test only checks that publishing connects with them in place.
    std::string url = nginx_.Url("s1") + "?opstr=publish&uid=42 live=1 conn=S:opstr=publish";
    // The last argument is true to publish and false to play, as every Connect in this file shows.
    ASSERT_TRUE(pub.Connect(url.c_str(), 5, 5, 5, true));
    ASSERT_TRUE(pub.IsConnected());
    _RTMPMetadata meta = MakeMeta();
    // Sent before the player exists; the checks below still expect the script tag and both
    // sequence headers in the player's stream.
    ASSERT_TRUE(pub.SendMetadata(&meta));

    Ferrel play;
    std::string purl = nginx_.Url("s1") + "?opstr=play&uid=7";
    ASSERT_TRUE(play.Connect(purl.c_str(), 5, 5, 5, false));

    std::atomic<bool> done{false};
    // 40 rounds 10 ms apart, each a 200-byte video packet at 100*i and a 50-byte audio packet at
    // 100*i + 5; every tenth video packet is a key frame, marked in byte 0 and in the argument
    // alike, and done cuts the rounds short.
    std::thread sender([&] {
        uint8_t video[200];
        uint8_t audio[50];
        memset(video, 0x11, sizeof(video));
        memset(audio, 0x22, sizeof(audio));
        audio[0] = 0xAF;
        audio[1] = 0x01;
        for (unsigned i = 0; i < 40 && !done; ++i) {
            video[0] = (i % 10 == 0) ? 0x17 : 0x27;
            video[1] = 0x01;
            video[9] = 0x65;
            pub.SendH264Packet(video, sizeof(video), i % 10 == 0, 100 * i);
            pub.SendAACPacket(audio, sizeof(audio), false, 100 * i + 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    FlvCutter cut;
    uint8_t buf[10240];
    auto end = Clock::now() + std::chrono::seconds(8);
    int videoFrames = 0;
    // Reading ends at 20 non-header video tags, after 8 s, or on a negative read or a stopped
    // read; a zero return without a stop simply loops.
    while (Clock::now() < end && videoFrames < 20) {
        int n = play.ReadPacket(buf, sizeof(buf));
        if (n > 0) cut.Feed(buf, n);
        else if (n < 0 || play.IsReadStopped()) break;
        // Recounted over all tags on each pass, since cut.tags only grows.
        videoFrames = 0;
        for (auto& t : cut.tags) videoFrames += (t.type == 9 && t.body.size() > 1 && t.body[1] == 1);
    }
    // Set before the join so a sender still mid-loop quits at its next round.
    done = true;
    sender.join();
    ASSERT_TRUE(cut.header);
    bool avcHeader = false, aacHeader = false, script = false;
    unsigned lastVideoTs = 0;
    for (auto& t : cut.tags) {
        if (t.type == 18) script = true;
        // Its expected 41 bytes are the 16 of framing plus MakeMeta's 21-byte SPS and 4-byte PPS.
        if (t.type == 9 && t.body[0] == 0x17 && t.body[1] == 0) {
            avcHeader = true;
            EXPECT_EQ(16u + 21 + 4, t.body.size());
        }
        // MakeMeta's profile 1, index 7 and one channel pack as 00001 0111 0001 000, which is 0x0B
        // 0x88.
        if (t.type == 8 && t.body[1] == 0) {
            aacHeader = true;
            EXPECT_EQ(std::vector<uint8_t>({0xAF, 0x00, 0x0B, 0x88}), t.body);
        }
        // Every frame must come after the sequence header and keep timestamps from going
        // backwards.
        if (t.type == 9 && t.body[1] == 1) {
            EXPECT_TRUE(avcHeader);
            EXPECT_EQ(200u, t.body.size());
            EXPECT_GE(t.ts, lastVideoTs);
            lastVideoTs = t.ts;
        }
    }
    EXPECT_TRUE(script);
    EXPECT_TRUE(avcHeader);
    EXPECT_TRUE(aacHeader);
    EXPECT_GE(videoFrames, 20);
}

TEST_F(FerrelTest, StopWakesABlockedRead) {
    Ferrel pub;
    ASSERT_TRUE(pub.Connect(nginx_.Url("s2").c_str(), 5, 5, 5, true));
    Ferrel play;
    // The 90 passed here is twice the 45 s bound below, so only Stop can end the read in time.
    ASSERT_TRUE(play.Connect(nginx_.Url("s2").c_str(), 5, 90, 5, false));
    std::atomic<int> result{1};
    std::thread reader([&] {
        uint8_t buf[10240];
        int n;
        // Nothing is published on s2, so the read blocks; the loop ends at the first result that
        // is not positive.
        while ((n = play.ReadPacket(buf, sizeof(buf))) > 0) {}
        result = n;
    });
    // Gives the reader time to block inside ReadPacket before Stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto t0 = Clock::now();
    play.Stop();
    reader.join();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(45));  // woken, not timed out
    EXPECT_LE(result.load(), 0);
    EXPECT_TRUE(play.IsReadStopped());
    EXPECT_FALSE(play.IsConnected());
    play.Close();
}

TEST_F(FerrelTest, PlayerSeesTheEndWhenThePublisherLeaves) {
    // Held by pointer so reset can end the publisher while the player is still connected.
    auto pub = std::make_unique<Ferrel>();
    ASSERT_TRUE(pub->Connect(nginx_.Url("s3").c_str(), 5, 5, 5, true));
    _RTMPMetadata meta = MakeMeta();
    ASSERT_TRUE(pub->SendMetadata(&meta));
    Ferrel play;
    ASSERT_TRUE(play.Connect(nginx_.Url("s3").c_str(), 5, 90, 5, false));
    pub.reset();
    auto t0 = Clock::now();
    uint8_t buf[10240];
    while (Clock::now() - t0 < std::chrono::seconds(60)) {
        int n = play.ReadPacket(buf, sizeof(buf));
        // A zero without a stopped read is retried; a negative result or a stopped read ends the
        // loop.
        if (n < 0 || (n == 0 && play.IsReadStopped())) break;
    }
    EXPECT_TRUE(play.IsReadStopped());
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(45));  // told by the server, not timed out
}

TEST_F(FerrelTest, ConnectFailures) {
    Ferrel a;
    // A port from FreePort on which no server was started here, so the connect has nothing to
    // reach.
    int closed = testenv::NginxRtmp::FreePort();
    std::string closedUrl = "rtmp://127.0.0.1:" + std::to_string(closed) + "/vstar/x";
    EXPECT_FALSE(a.Connect(closedUrl.c_str(), 2, 2, 2, false));
    EXPECT_FALSE(a.IsConnected());

    Ferrel b;  // nobody publishes this stream
    // Playing a stream that has no publisher must fail Connect.
    EXPECT_FALSE(b.Connect(nginx_.Url("nobody").c_str(), 3, 3, 3, false));
    Ferrel c;
    EXPECT_FALSE(c.Connect("not a url", 2, 2, 2, false));
    Ferrel d;
    EXPECT_FALSE(d.Connect("", 2, 2, 2, true));
    uint8_t buf[16];
    // After a failed Connect, a read returns a negative count and a send returns false.
    EXPECT_LT(d.ReadPacket(buf, sizeof(buf)), 0);
    EXPECT_FALSE(d.SendH264Packet(buf, sizeof(buf), true, 0));
}

TEST_F(FerrelTest, ServerStoppedMidPublishIsAConnectionLossNotACrash) {
    Ferrel pub;
    struct sigaction sa {};
    // A null new action only reads the current SIGPIPE disposition.
    ASSERT_EQ(0, sigaction(SIGPIPE, nullptr, &sa));
    EXPECT_EQ(SIG_IGN, sa.sa_handler);  // a write to the dead socket must not end the process
    ASSERT_TRUE(pub.Connect(nginx_.Url("s4").c_str(), 5, 5, 5, true));
    _RTMPMetadata meta = MakeMeta();
    ASSERT_TRUE(pub.SendMetadata(&meta));
    // Stops the fixture's server while the publisher still holds its socket.
    nginx_.Stop(true);
    uint8_t body[3000];
    memset(body, 0x27, sizeof(body));
    auto t0 = Clock::now();
    // Keeps sending 3000-byte bodies until the loss is noticed, for at most 5 s.
    while (pub.IsConnected() && Clock::now() - t0 < std::chrono::seconds(5)) {
        pub.SendH264Packet(body, sizeof(body), false, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(pub.IsConnected());
    EXPECT_FALSE(pub.SendH264Packet(body, sizeof(body), false, 20));
}

}  // namespace

namespace {

TEST_F(FerrelTest, StopWakesASendBlockedOnAServerThatStoppedReading) {
    Ferrel pub;
    // The 90 s arguments are far beyond the 45 s bound, so a send blocked here can only be ended
    // in time by Stop.
    ASSERT_TRUE(pub.Connect(nginx_.Url("stall").c_str(), 5, 90, 90, true));
    // SIGSTOP freezes nginx with its socket still open, so nothing is read and the socket buffers
    // fill until sends block.
    ASSERT_EQ(0, kill(nginx_.Pid(), SIGSTOP));
    std::vector<uint8_t> body(65536, 0x27);
    body[0] = 0x27;
    body[1] = 0x01;
    std::atomic<int> sent{0};
    std::atomic<bool> lastOk{true};
    std::thread sender([&] {
        // Sends 64 KiB messages until one fails; sent counts the attempts and doubles as the
        // timestamp.
        while (lastOk) {
            lastOk = pub.SendH264Packet(body.data(), int(body.size()), false, unsigned(sent.load()));
            ++sent;
        }
    });
    // Blocked once the socket buffers are full: the count stops moving (or, under load, Stop comes anyway).
    int seen = -1;
    const auto settle = Clock::now() + std::chrono::seconds(20);
    // Waits until the count holds still across a 500 ms sleep, giving up after 20 s.
    while (seen != sent.load() && Clock::now() < settle) {
        seen = sent.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    auto t0 = Clock::now();
    pub.Stop();
    sender.join();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(45));  // woken, not timed out
    // The send that Stop woke must report failure.
    EXPECT_FALSE(lastOk.load());
    EXPECT_FALSE(pub.IsConnected());
    // Resumes the frozen server before the test ends.
    kill(nginx_.Pid(), SIGCONT);
    pub.Close();
}

// nginx-rtmp answers the publisher's pings: a low-bitrate publisher (a microphone) stays live past the ping
// limit, and is lost within 20 s once the server stops (which only a ping answered before can show at this
// rate). The rows run at once, each with a server of its own.
TEST_F(FerrelTest, PublisherToNginxStaysLiveUntilTheServerStops) {
    // One publisher scenario: whether its server is frozen, whether the loss is expected, and its
    // time bound.
    struct Row {
        const char* what;
        bool pause;
        bool lost;
        double seconds;  // lost within, or watched for
    };
    const Row rows[] = {
        {"serving", false, false, 15},
        {"paused", true, true, 20},
    };
    // A second server, so that freezing one row's server leaves the other row's server running.
    testenv::NginxRtmp second;
    std::string err;
    ASSERT_TRUE(second.Start(&err)) << err;
    testenv::NginxRtmp* servers[] = {&nginx_, &second};
    bool connected[2] = {false, false};
    bool lost[2] = {false, false};
    double seconds[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // i is captured by value; each thread writes only its own slots of connected, lost and
        // seconds, which are read after the joins.
        threads.emplace_back([&, i] {
            Ferrel pub;
            // The 30 s arguments exceed both rows' windows, so neither outcome can come from one
            // of them running out.
            connected[i] = pub.Connect(servers[i]->Url("mic").c_str(), 5, 30, 30, true);
            if (!connected[i]) return;
            // Frozen right after the connect, before any audio is sent.
            if (rows[i].pause) kill(servers[i]->Pid(), SIGSTOP);
            uint8_t audio[50];
            memset(audio, 0x22, sizeof(audio));
            audio[0] = 0xAF;
            audio[1] = 0x01;
            const auto t0 = Clock::now();
            auto next = t0;
            for (unsigned ts = 0;
                 pub.IsConnected() && Clock::now() - t0 < std::chrono::duration<double>(rows[i].seconds); ts += 50) {
                pub.SendAACPacket(audio, sizeof(audio), false, ts);  // 1,000 B/s
                // next advances by 50 ms from t0 each round, so the rate stays at 20 sends a
                // second even when a send runs slow.
                std::this_thread::sleep_until(next += std::chrono::milliseconds(50));
            }
            lost[i] = !pub.IsConnected();
            seconds[i] = std::chrono::duration<double>(Clock::now() - t0).count();
            if (rows[i].pause) kill(servers[i]->Pid(), SIGCONT);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(rows[i].what);
        ASSERT_TRUE(connected[i]);
        // The serving row must stay connected for all 15 s; the paused row must be lost, and
        // within 20 s.
        EXPECT_EQ(rows[i].lost, lost[i]) << "after " << seconds[i] << " s";
        if (rows[i].lost) {
            EXPECT_LT(seconds[i], rows[i].seconds);
        }
    }
}

TEST_F(FerrelTest, SecondPublisherOfAStreamIsRefused) {
    Ferrel first;
    ASSERT_TRUE(first.Connect(nginx_.Url("twice").c_str(), 5, 5, 5, true));
    Ferrel second;  // refused by the server's answer, well before the 60 s time-out
    auto t0 = Clock::now();
    // Even with 60 s time-outs the refusal must arrive within 30 s.
    EXPECT_FALSE(second.Connect(nginx_.Url("twice").c_str(), 60, 60, 60, true));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30));
    EXPECT_FALSE(second.IsConnected());
    // The refusal must leave the first publisher connected.
    EXPECT_TRUE(first.IsConnected());
}

}  // namespace
