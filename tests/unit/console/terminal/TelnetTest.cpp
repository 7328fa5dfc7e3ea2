// Telnet on the caller's connection: the negotiation as a client answers
// it, and what is left of the bytes for the key decoder.
#include "console/terminal/Telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char Iac = '\xff';
const std::string Will = "\xff\xfb";
const std::string Wont = "\xff\xfc";
const std::string Do = "\xff\xfd";
const std::string Dont = "\xff\xfe";
const std::string Sb = "\xff\xfa";
const std::string Se = "\xff\xf0";

struct Received {
    std::string Data;
    std::string Replies;
};

// `pieces` fed one after another, as separate reads.
Received Receive(TelnetState& state, const std::vector<std::string>& pieces) {
    Received got;
    for (std::string piece : pieces) {
        TelnetReplies replies;
        int kept =
            ReceiveTelnet(state, reinterpret_cast<Byte*>(piece.data()), int(piece.size()), replies);
        got.Data += piece.substr(0, std::size_t(kept));
        got.Replies += std::string(replies.Bytes, std::size_t(replies.Length));
    }
    return got;
}

TEST(TelnetTest, TheProgramOffersEchoSuppressGoAheadAndBinaryAndAsksForTheWindow) {
    TelnetState state;
    std::string start(StartTelnet(state));
    EXPECT_EQ(start, Will + "\x01" + Will + "\x03" + Will + std::string(1, '\0') + Do +
                         std::string(1, '\0') + Do + "\x03" + Do + "\x1f");
}

// A client that takes every offer and grants every request answers with no
// reply due: none is sent, and each option is in force.
TEST(TelnetTest, AnswersToTheProgramsOwnOffersAreNotAnswered) {
    TelnetState state;
    StartTelnet(state);
    Received got = Receive(state, {Do + "\x01" + Do + "\x03" + Do + std::string(1, '\0') + Will +
                                   std::string(1, '\0') + Will + "\x03" + Will + "\x1f"});
    EXPECT_EQ(got.Replies, "");
    EXPECT_EQ(got.Data, "");
    EXPECT_TRUE(state.Ours[1] && state.Ours[3] && state.Ours[0]);
    EXPECT_TRUE(state.Theirs[0] && state.Theirs[3] && state.Theirs[31]);
}

TEST(TelnetTest, NegotiationTable) {
    struct Case {
        const char* What;
        std::vector<std::string> In;
        std::string Replies;
    };
    const std::string ttype = "\x18";
    const std::string linemode = "\x22";
    const Case cases[] = {
        {"an offer not wanted is refused", {Will + ttype}, Dont + ttype},
        {"a request not wanted is refused", {Do + linemode}, Wont + linemode},
        {"a refusal of what was asked needs no reply", {Dont + "\x01", Wont + "\x1f"}, ""},
        {"an option switched off is acknowledged once",
         {Do + "\x01", Dont + "\x01", Dont + "\x01"},
         Wont + "\x01"},
        {"an unasked offer of something wanted is taken",
         {Wont + "\x03", Will + "\x03"},
         Do + "\x03"},
        {"an offer split between reads", {std::string(1, Iac), "\xfb", ttype}, Dont + ttype},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TelnetState state;
        StartTelnet(state);
        Received got = Receive(state, c.In);
        EXPECT_EQ(got.Replies, c.Replies);
        EXPECT_EQ(got.Data, "");
    }
}

TEST(TelnetTest, DataTable) {
    struct Case {
        const char* What;
        std::vector<std::string> In;
        std::string Data;
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"plain bytes, code page 437 too", {"abc\x82\xdb"}, "abc\x82\xdb"},
        {"IAC IAC is one 255",
         {"a\xff\xff"
          "b"},
         "a\xff"
         "b"},
        {"IAC IAC split between reads",
         {"a\xff", "\xff"
                   "b"},
         "a\xff"
         "b"},
        {"CR NUL is Enter", {"x\r" + nul + "y"}, "x\ry"},
        {"CR LF is Enter", {"x\r\ny"}, "x\ry"},
        {"CR then NUL in the next read", {"x\r", nul + "y"}, "x\ry"},
        {"a lone CR", {"x\ry"}, "x\ry"},
        {"CR CR NUL is two", {"\r\r" + nul}, "\r\r"},
        {"a LF on its own is Ctrl+J", {"\n"}, "\n"},
        {"a NUL on its own is Ctrl+@", {nul}, nul},
        {"break and interrupt are the break key",
         {"a\xff\xf3"
          "b\xff\xf4"},
         "a\x1c"
         "b\x1c"},
        {"NOP, GA and AYT are nothing",
         {"a\xff\xf1\xff\xf9\xff\xf6"
          "b"},
         "ab"},
        {"a negotiation between data", {"ab" + Will + "\x18" + "cd"}, "abcd"},
        {"a subnegotiation between data", {"a" + Sb + "\x18" + nul + "xterm" + Se + "b"}, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TelnetState state;
        StartTelnet(state);
        EXPECT_EQ(Receive(state, c.In).Data, c.Data);
    }
}

// NAWS: width and height as two bytes each, a 255 in them doubled.
TEST(TelnetTest, WindowSizeFromNaws) {
    TelnetState state;
    StartTelnet(state);
    Received got = Receive(
        state, {Sb + "\x1f" + std::string(1, '\0') + "P" + std::string(1, '\0') + "\x19" + Se});
    EXPECT_EQ(got.Data, "");
    EXPECT_EQ(state.Columns, 80);
    EXPECT_EQ(state.Rows, 25);
    EXPECT_TRUE(state.SizeChanged);
    state.SizeChanged = false;
    Receive(state, {Sb + "\x1f" + std::string(1, '\0'), "\xff\xff" + std::string(1, '\x01'),
                    std::string(1, '\x2c') + Se});
    EXPECT_EQ(state.Columns, 255);
    EXPECT_EQ(state.Rows, 300);
    EXPECT_TRUE(state.SizeChanged);
    state.SizeChanged = false;
    Receive(state, {Sb + "\x1f" + std::string(1, '\0') + "\xff\xff" + "\x01\x2c" + Se});
    EXPECT_FALSE(state.SizeChanged) << "the same size again";
}

} // namespace
