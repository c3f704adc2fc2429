#include "engine/part_numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace gw {
namespace {

struct PartCase {
    const char* subject;
    int part;
    int total;
    bool found;
};

TEST(ParsePartNumbers, ReadsEveryNotation) {
    const PartCase cases[] = {
        {"PICS (1/5) A.JPG", 1, 5, true},
        {"PICS [1/5] A.JPG", 1, 5, true},
        {"PICS {1 OF 5} A.JPG", 1, 5, true},
        {"PICS (PART 01 OF 12) - X.ZIP", 1, 12, true},
        {"X (01/10) Y (3/4)", 1, 10, true},
        {"FILE (A) (2/4)", 2, 4, true},
        {"FILE 3/10 HERE", 3, 10, true},
        {"FILE 3 / 10", 3, 10, true},
        {"[1/3] FILE", 1, 3, true},
        {"(1/5) PICS", 1, 5, true},
        {"12/20 STUFF", 12, 20, true},
        {"Y 2/3/4", 2, 3, true},
        {"X (1/2", 1, 2, true},
        {"FILE (1/0)", 1, 0, true},
        {"FILE (1)", 1, 1, false},
        {"FILE (1", 1, 1, false},
        {"[1/3] FILE (A)", 1, 1, false},
        {"(PART 1 OF 5) PICS", 1, 1, false},
        {"AC/DC 3 OF 5", 1, 1, false},
        {"NO NUMBERS", 1, 1, false},
        {"", 1, 1, false},
        {"/5", 1, 1, false},
    };
    for (const PartCase& c : cases) {
        PartNumbers parsed = ParsePartNumbers(c.subject);
        EXPECT_EQ(parsed.position.has_value(), c.found) << c.subject;
        EXPECT_EQ(parsed.part, c.part) << c.subject;
        EXPECT_EQ(parsed.total, c.total) << c.subject;
    }
}

TEST(ParsePartNumbers, PositionIsWhereThePartNumberStarts) {
    EXPECT_EQ(ParsePartNumbers("PICS (1/5) A.JPG").position, 6u);
    EXPECT_EQ(ParsePartNumbers("FILE (A) (2/4)").position, 10u);
    EXPECT_EQ(ParsePartNumbers("FILE 3 / 10").position, 5u);
    EXPECT_EQ(ParsePartNumbers("12/20 STUFF").position, 0u);
}

TEST(ParsePartNumbers, HugeNumbersSaturateInsteadOfOverflowing) {
    PartNumbers parsed = ParsePartNumbers("X (99999999999999999999/123456789012345678901234)");
    ASSERT_TRUE(parsed.position.has_value());
    EXPECT_EQ(parsed.part, INT_MAX);
    EXPECT_EQ(parsed.total, INT_MAX);
}

TEST(ParsePartNumbers, LooksOnlyAtTheFirst255CharactersForABracket) {
    // The section's closing bracket lies beyond the window, so the section ends at the
    // window's end with no digit in it, and nothing after it is a number pair.
    std::string subject = "X (" + std::string(300, 'A') + " 1 B 2)";
    PartNumbers parsed = ParsePartNumbers(subject);
    EXPECT_FALSE(parsed.position.has_value());
}

TEST(FindBracketGroup, FindsTheNextSectionAfterLeadingBrackets) {
    struct Case {
        const char* text;
        bool found;
        size_t open;
        size_t close;
    };
    const Case cases[] = {
        {"A (B) C", true, 2, 4},   {"[(A) (B)", true, 5, 7},  // leading brackets are skipped
        {"A [B} C", true, 2, 4},                              // kinds need not agree
        {"A (B", true, 2, 4},       // unclosed: the end counts as the close
        {"A ())) B)", true, 2, 8},  // closers right after the opening are skipped
        {"A ()))", false, 0, 0},    // nothing but closers after the opening
        {"(A) B", false, 0, 0},    {"NONE", false, 0, 0},
    };
    for (const Case& c : cases) {
        auto group = FindBracketGroup(c.text);
        ASSERT_EQ(group.has_value(), c.found) << c.text;
        if (!group) continue;
        EXPECT_EQ(group->open, c.open) << c.text;
        EXPECT_EQ(group->close, c.close) << c.text;
    }
}

TEST(SameSubject, ComparesTheTextBeforeThePartNumber) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {
        {"PICS (1/3) A.JPG", "PICS (2/3) B.JPG", 0},   // what follows does not matter
        {"PICS (1/3) A.JPG", "PICS (1/3) B.JPG", -1},  // equal part numbers
        {"PICS (1/3) A.JPG", "PICS (2/4) B.JPG", -1},  // totals differ
        {"PICS (9/10) X", "PICS (10/10) X", 0},        // the part number's width may change
        {"PICS (09/10) XY", "PICS (10/10) X", -1},     // what follows differs in length
        {"PICS (1/3) A", "PICS (2/3) AB", -1},
        {"PICS (1/3) A.JPG", "PIXS (2/3) A.JPG", -1},  // text before differs
        {"SOME TEXT", "SOME TEXT", 0},                 // neither has a part number
        {"SOME TEXT", "SOME TEXX", -1},
        {"NO NUMBER", "PICS(1/3)", -1},  // only one has a part number
        // Only a's prefix counts: b's own part number may start later.
        {"AB 12/3 X", "AB 1 2/3", 0},
        {"AB 1 2/3X", "AB 12/3 X", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameSubject(c.a, c.b), c.result) << c.a << " | " << c.b;
    }
}

}  // namespace
}  // namespace gw
