// The one-pass readers of the enter-room reply and the user list against the tree readers they replaced: the
// same records for every edge of the text (keys, conversions, escapes, nesting, syntax, wrapping).
#include <gtest/gtest.h>

#include <memory>

#include "ProtocolTestEnv.h"
#include "fuzz/TreeRoomReaders.h"

namespace {

std::string Nested(int levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// Members after the command; every case runs as a user list and as an enter-room reply.
const std::string kMembers[] = {
    // Numbers as strings, numbers of every kind, flags.
    R"("userlist":[{"uid":"5","level":"7","chatid":12}],"role":"3","mute":"1","hide":"2")",
    R"("userlist":[{"uid":1e3,"level":-0,"photoid":4294967296,"camera":1.9,"role":true,"mic":-1,
       "hide":18446744073709551615,"tagid":-9223372036854775808,"beautyid":4294967295,"chatid":1.5}],
       "level":-2147483649,"role":2.5,"mute":0.0,"fav":-1,"status":"1","systm":1e9,"chatid":false)",
    R"("userlist":[{"uid":+1},{"uid":1.},{"uid":01},{"uid":-},{"uid":1E2}],"level":1e-400,"hide":-1e-300)",
    R"("userlist":[{"uid":1e400}])",
    R"("userlist":[{"uid":1e}])",
    R"("userlist":[{"uid":-I}])",
    // URL-decoded names: cut on whole characters, at a NUL, '+' and stray '%'.
    R"("userlist":[{"uid":1,"nickname":"%D6%D0+a%2"},{"uid":2,"nickname":"%00x"},{"uid":3,"nickname":7}],
       "msg1":"%D6%D0%D6","name":true,"statusdesc":"%41%00B")",
    // Missing and mistyped keys, entries that are not objects.
    R"("userlist":[7,null,"s",[],{"uid":null,"nickname":{},"chatid":[1]}],"miclist":[1,{"user":"x","live":5}],
       "chatroom":{"channel":"x"},"globalmsg":[],"sendgiftlist":[1,{"hide":null},{"hide":true}],"wellist":[null])",
    // Escapes: \u with surrogate pairs, lone surrogates, NUL; escaped keys.
    R"("userlist":[{"u\u0069d":9,"nickname":"\u0041\uD83D\uDE00\uDC00\n\/\"","chatid":"a\u0000b"}])",
    R"("userlist":[{"nickname":"\uD800x"}])",
    R"("userlist":[{"nickname":"\uD800\u0041"}])",
    R"("userlist":[{"nickname":"\q"}])",
    R"("userlist":[{"nickname":"\u12G4"}])",
    R"("x":"\uD834\")",
    // A key given twice counts with its last value.
    R"("userlist":[{"uid":5,"uid":"x","level":1,"level":2}],"role":1,"role":"y")",
    R"("userlist":[{"uid":1}],"userlist":5,"miclist":[{"user":{"uid":1}}],"miclist":[{"user":{"uid":2},"user":3}])",
    R"("chatroom":{"ip":"a","channel":{"login":{"id":1},"login":{"sig":2}}},"chatroom":{"port":3})",
    R"("sendgiftlist":[{"fid":1}],"sendgiftlist":[{"tid":2},{"fname":"%41","fname":"%42"}],"wellist":[{"uid":1,"word":"w"}])",
    // Users of the same uid: the first stays; mic entries with streams.
    R"("userlist":[{"uid":4,"level":1},{"uid":4,"level":2}],"miclist":[{"user":{"uid":1,"chatid":"c"},
       "live":{"type":1,"url":"rtmp://a/b","op":"publish","tm":1,"md5":"m","idx":2}},{"user":{"uid":1},"live":{"op":"x"}}])",
    // Counts that bound nothing.
    R"("count":4294967295,"usercount":-1,"userlist":[])",
    // Nesting at, and past, the bound; comments; trailing commas.
    R"("a":)" + Nested(63),
    R"("a":)" + Nested(64),
    R"("userlist":[)" + Nested(63) + "]",
    R"(/*c*/"userlist"/**/:[//x
       {"uid":1,},/*/ */],)",
    // After a comment where a member's ',' belongs, any one token separates.
    "\"userlist\":[{\"uid\":1/**/x\"level\":2},{\"uid\":2//c\n/,\"level\":3},{\"uid\":3/**/ "
    "/**/}],\"x\":-I/**/-I\"y\":1",
    R"("userlist":[{"uid":1/**/"level":2}])",
    R"("userlist":[{"uid":1/**/tru"level":2}])",
    R"("userlist":[{"uid":1/**/ "a\"b" "level":2}])",
    R"("userlist":[{"uid":1/**/ 12e+5"level":2}])",
    R"("userlist":[{"uid":1/**/)",
    R"("userlist":[1/**/x,2])",
    R"("userlist":[{"uid":1/**/{"level":2}],"x":1/**/[)",
    R"("userlist":[/**/])",
    R"("userlist" /**/ :[])",
    R"("a":/*/)",
    R"("a":/*)",
    R"("a":/x)",
    R"("a":[1,,2])",
};

// Whole texts: truncated, trailing garbage, wrapping, commands named late, twice or not at all.
const std::string kBodies[] = {
    R"({"cmd":"getroomuser","userlist":[{"uid":1}]} garbage)",
    R"({"cmd":"getroomuser","userlist":[{"uid":1})",
    R"({"cmd":"getroomuser","userlist":[{"uid":1}])",
    "\xEF\xBB\xBF{\"cmd\":\"getroomuser\",\"userlist\":[{\"uid\":1}]}",
    std::string("{\"cmd\":\"getroomuser\",\"userlist\":[{\"uid\":1,\"chatid\":\"a\0b\"}]}", 48),
    std::string("{\"cmd\":\"getroomuser\",\0\"userlist\":[]}", 36),
    R"(x=1;jsondata={"cmd":"enterroom","role":3};y)",
    R"({"userlist":[{"uid":1}],"cmd":"getroomuser"})",
    R"({"cmd":"getroomuser","userlist":[{"uid":1}],"cmd":"enterroom","role":2})",
    R"({"cmd":"enterroom","cmd":"getroomuser","userlist":[{"uid":3}]})",
    R"({"cmd":"getroomuser","cmd":5})",
    R"({"cmd":"enterroom","cmd":null})",
    R"({"cmd":["enterroom"]})",
    R"({"cmd" :"getroomuser" , "userlist":[{"uid":1}]})",
    R"(["getroomuser"])",
    R"({"c\u006dd":"getroomuser","userlist":[{"uid":6}]})",
    "",
};

void ExpectSame(const std::string& body) {
    SCOPED_TRACE(body);
    std::unique_ptr<CZQMessage> fresh(
        CZQMsgFactory::BuildFromString(body.data(), CZQMsgFactory::GetRegistry(), static_cast<int>(body.size())));
    std::unique_ptr<CZQMessage> tree(tree_readers::Build(body.data(), static_cast<int>(body.size())));
    EXPECT_EQ(tree_readers::Difference(fresh.get(), tree.get()), "");

    CZQEnterRoomMsg enter, enterTree;
    EXPECT_EQ(enter.Parse(body.data(), static_cast<int>(body.size())), 1);
    tree_readers::Parse(enterTree, body.data(), static_cast<int>(body.size()));
    EXPECT_EQ(tree_readers::Difference(&enter, &enterTree), "");

    CZQGetRoomUserMsg users, usersTree;
    EXPECT_EQ(users.Parse(body.data(), static_cast<int>(body.size())), 1);
    tree_readers::Parse(usersTree, body.data(), static_cast<int>(body.size()));
    EXPECT_EQ(tree_readers::Difference(&users, &usersTree), "");
}

TEST(RoomListReaders, SameRecordsAsTheTreeReaders) {
    prototest::SetUpOnce();
    for (const std::string& m : kMembers) {
        ExpectSame("{\"cmd\":\"getroomuser\"," + m + "}");
        ExpectSame("{\"cmd\":\"enterroom\"," + m + "}");
    }
    for (const std::string& b : kBodies) ExpectSame(b);
}

// Past the bound of values the text is refused, just within it read.
TEST(RoomListReaders, BoundOfValues) {
    prototest::SetUpOnce();
    std::string many = R"({"cmd":"getroomuser","userlist":[)";
    for (int i = 0; i < 131100; ++i) many += "[],";
    for (bool within : {false, true}) {
        if (within) many.resize(many.size() - 300);
        const std::string body = many + "{}]}";
        ExpectSame(body);
        std::unique_ptr<CZQMessage> m(
            CZQMsgFactory::BuildFromString(body.data(), CZQMsgFactory::GetRegistry(), static_cast<int>(body.size())));
        EXPECT_EQ(m != nullptr, within);
    }
}

// The table above is not vacuous: the one-pass reader fills records, and refuses what the tree refused.
TEST(RoomListReaders, ReadsAndRefuses) {
    prototest::SetUpOnce();
    auto build = [](const std::string& body) {
        return std::unique_ptr<CZQMessage>(
            CZQMsgFactory::BuildFromString(body.data(), CZQMsgFactory::GetRegistry(), static_cast<int>(body.size())));
    };
    auto m = build(R"({"cmd":"getroomuser","status":1,"userlist":[{"u\u0069d":9,"nickname":"%D6%D0\u0041"},
                      {"uid":9},{"uid":2,"uid":3,"level":7}]})");
    auto* users = dynamic_cast<CZQGetRoomUserMsg*>(m.get());
    ASSERT_TRUE(users);
    ASSERT_EQ(users->users.size(), 2u);
    EXPECT_EQ(users->users.at(9)->nickname, "中A");
    EXPECT_EQ(users->users.at(3)->level, 7u);
    EXPECT_EQ(users->status, 1);

    EXPECT_FALSE(build(R"({"cmd":"getroomuser","userlist":[)" + Nested(63) + "]}"));
    EXPECT_FALSE(build(R"({"cmd":"getroomuser","userlist":[{"nickname":"\uD800x"}]})"));
    auto late = build(R"({"cmd":"getroomuser","cmd":"enterroom","role":2})");
    ASSERT_TRUE(dynamic_cast<CZQEnterRoomMsg*>(late.get()));
    EXPECT_EQ(dynamic_cast<CZQEnterRoomMsg*>(late.get())->role, 2u);
}

}  // namespace
