#include "platform/shown_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace gw {
namespace {

// Every control character a terminal obeys becomes one "_"; text, UTF-8 or Latin-1, stays.
TEST(ShownText, ControlCharactersBecomeOneStandInAndTextStays) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain subject (1/2)", "plain subject (1/2)"},
        {"\x1b]0;owned\x07\x1b[2J", "_]0;owned__[2J"},
        {std::string("a\0b\r\n\t\x7f", 7), "a_b____"},
        {"caf\xc3\xa9 \xd0\x9b\xd0\x9d", "caf\xc3\xa9 \xd0\x9b\xd0\x9d"},  // é, Л and Н
        {"\xe2\x82\xac \xf0\x9f\x93\xa6",
         "\xe2\x82\xac \xf0\x9f\x93\xa6"},  // a 3- and a 4-byte one
        {"\xc2\x9b"
         "2J \xc2\x85 \xc2\xa0",
         "_2J _ \xc2\xa0"},  // C1 in UTF-8; NBSP is text
        {"\x9b"
         "2J \x9d"
         "0;x\x9c",
         "_2J _0;x_"},                     // C1 as single bytes
        {"caf\xe9 \xff", "caf\xe9 \xff"},  // Latin-1 letters
        {"\xe0\x82\x9b", "\xe0__"},     // an overlong form is no character: its bytes stand alone
        {"\xed\xa0\x80", "\xed\xa0_"},  // nor is a surrogate
        {"\xd0", "\xd0"},               // a character cut short at the end
        {"\xe2\x82", "\xe2_"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(ShownText(text), shown) << text;
}

}  // namespace
}  // namespace gw
