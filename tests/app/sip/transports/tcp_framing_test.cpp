// Framing SIP over a TCP byte stream by Content-Length: split and joined messages, keep-alives,
// multi-byte bodies, and streams that cannot be framed.
#include <gtest/gtest.h>

#include "app/sip/transports/tcp_socket_impl.h"

namespace vennari::sip {
namespace {

const std::string kBody = "h\xc3\xa9llo";  // 6 octets, 5 characters
const std::string kMessage = "MESSAGE sip:a@b SIP/2.0\r\nl: 6\r\n\r\n" + kBody;
const std::string kOther = "SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n";

TEST(SipStreamFramer, SplitsJoinsAndKeepsKeepAlives) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> expected;
    } cases[] = {
        {{kMessage + kOther}, {kMessage, kOther}},
        {{kMessage.substr(0, 10), kMessage.substr(10, 25), kMessage.substr(35)}, {kMessage}},
        {{"\r\n\r\n" + kOther}, {"\r\n", kOther}},
        {{kOther.substr(0, kOther.size() - 2), "\r\n\r\n"}, {kOther, "\r\n"}},
    };
    for (const auto& c : cases) {
        SipStreamFramer framer;
        std::vector<std::string> out;
        for (const auto& chunk : c.chunks)
            for (auto& m : framer.feed(chunk))
                out.push_back(m);
        EXPECT_EQ(out, c.expected);
        EXPECT_FALSE(framer.failed());
        EXPECT_EQ(framer.buffered(), 0u);
    }
}

// Every split of two messages into two reads frames the same, the blank line cut anywhere.
TEST(SipStreamFramer, EverySplitPointFramesTheSameMessages) {
    const std::string stream = kMessage + "\r\n" + kOther;
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SipStreamFramer framer;
        auto out = framer.feed(stream.substr(0, cut));
        for (auto& m : framer.feed(stream.substr(cut)))
            out.push_back(std::move(m));
        EXPECT_EQ(out, (std::vector<std::string>{kMessage, "\r\n", kOther})) << "cut at " << cut;
        EXPECT_EQ(framer.buffered(), 0u);
    }
}

// A large header block sent a byte at a time, then its body likewise: each byte is looked at
// about once by the search for the blank line, not once per read.
TEST(SipStreamFramer, ByteAtATimeReadsCostLinearWork) {
    const std::string message = "MESSAGE sip:a@b SIP/2.0\r\nX-Pad: " + std::string(200'000, 'p') +
                                "\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b');
    SipStreamFramer framer;
    std::vector<std::string> out;
    for (char c : message)
        for (auto& m : framer.feed(std::string_view(&c, 1)))
            out.push_back(std::move(m));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], message);
    EXPECT_LE(framer.searched(), 8 * message.size());
}

TEST(SipStreamFramer, UnframableStreamsFail) {
    SipStreamFramer noLength;
    EXPECT_TRUE(noLength.feed("OPTIONS sip:a@b SIP/2.0\r\nTo: x\r\n\r\n").empty());
    EXPECT_TRUE(noLength.failed());
    SipStreamFramer badLength;
    badLength.feed("OPTIONS sip:a@b SIP/2.0\r\nContent-Length: -3\r\n\r\n");
    EXPECT_TRUE(badLength.failed());
    SipStreamFramer huge;
    huge.feed("OPTIONS sip:a@b SIP/2.0\r\nContent-Length: 99999999\r\n\r\n");
    EXPECT_TRUE(huge.failed());
    SipStreamFramer endless;
    endless.feed(std::string(SipStreamFramer::kMaxMessage + 1, 'a'));
    EXPECT_TRUE(endless.failed());
}

// Two Content-Length lines: the same value frames as one; different values could hide the next
// request inside this one's body, so only the header block comes out (for its 400) and the
// stream fails, whatever follows.
TEST(SipStreamFramer, TwoLengthsFrameOnlyWhenTheyAgree) {
    const std::string head = "INVITE sip:a@b SIP/2.0\r\nContent-Length: 4\r\n";
    const std::string hidden = "OPTIONS sip:a@b SIP/2.0\r\nl: 0\r\n\r\n";
    {
        SipStreamFramer framer;
        const std::string same = head + "l: 4\r\n\r\nabcd";
        EXPECT_EQ(framer.feed(same + kOther), (std::vector<std::string>{same, kOther}));
        EXPECT_FALSE(framer.failed());
    }
    for (const std::string second : {"l: 40\r\n", "Content-Length: 0\r\n", "l: 04x\r\n"}) {
        SCOPED_TRACE(second);
        SipStreamFramer framer;
        const auto out = framer.feed(head + second + "\r\nabcd" + hidden);
        EXPECT_TRUE(framer.failed());
        EXPECT_TRUE(framer.feed(kOther).empty());
        if (second == "l: 04x\r\n") {
            EXPECT_TRUE(out.empty());  // unreadable: nothing to answer
        } else {
            EXPECT_EQ(out, std::vector<std::string>{head + second + "\r\n"});
        }
    }
}

}  // namespace
}  // namespace vennari::sip
