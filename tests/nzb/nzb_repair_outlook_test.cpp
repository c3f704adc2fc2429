/*
 * Checks that NzbFileKindOf reads a post's subject into one of four roles (plain, archive, PAR2
 * index or PAR2 volume) with a block count, over a table of subjects. It also checks that
 * NzbListedName pulls the file name out of a subject, dropping the counters and the yEnc marker
 * around it.
 */
#include "nzb/nzb_repair_outlook.h"

#include <gtest/gtest.h>

#include <string>

namespace gw::test {
namespace {

// Subjects as posters write them, and names that only look like PAR2 or archive names.
TEST(NzbFileKind, ComesFromTheNameTheSubjectGives) {
    struct Case {
        const char* subject;
        NzbFileRole role;
        // Expected block count, taken from the number after the plus; it is 0 for every role but a
        // volume.
        uint32_t blocks;
    };
    constexpr NzbFileRole kPlain = NzbFileRole::kPlain;
    constexpr NzbFileRole kArchive = NzbFileRole::kArchive;
    constexpr NzbFileRole kIndex = NzbFileRole::kParIndex;
    constexpr NzbFileRole kVolume = NzbFileRole::kParVolume;
    // vol07+08 gives 8 blocks and vol0+1 gives 1. A name that fails the volume pattern falls back
    // to an index, and one without .par2 as its last extension stays plain.
    const Case cases[] = {
        {"[3/9] - \"Show.S01.vol07+08.par2\" yEnc (1/4)", kVolume, 8},
        {"SHOW.VOL127+128.PAR2 (2/40)", kVolume, 128},
        {"show.vol0+1.par2 yEnc [1 of 1]", kVolume, 1},
        {"\"show.par2\" yEnc (1/1)", kIndex, 0},
        {"show.vol+8.par2", kIndex, 0},  // no first number
        {"show.vol00+065535.par2", kVolume, 65535},
        {"show.vol07+65536.par2", kIndex, 0},  // more blocks than PAR2 has
        {"\"show.par2.txt\" (1/1)", kPlain, 0},
        {"show.part01.rar (1/50)", kArchive, 0},
        {"\"show.r07\"", kArchive, 0},
        {"show.7z.003 yEnc (5/9)", kArchive, 0},
        {"show.ZIP", kArchive, 0},
        {"show.z01", kArchive, 0},
        {"show.001", kArchive, 0},
        {"show.rar.nfo (1/1)", kPlain, 0},
        {"show.r7", kPlain, 0},
        {"show.1080", kPlain, 0},
        {"show.mkv (12/60)", kPlain, 0},
        {"show.rar (remastered)", kPlain, 0},  // a bracket that is no part counter stays
        {"", kPlain, 0},
    };
    // Each failing expectation streams the subject, so the case that broke is named.
    for (const Case& c : cases) {
        const NzbFileKind kind = NzbFileKindOf(c.subject);
        EXPECT_EQ(kind.role, c.role) << c.subject;
        EXPECT_EQ(kind.blocks, c.blocks) << c.subject;
    }
    // The second subject has doubled spaces, a part counter with spaces and a trailing space, and
    // all of them are dropped too.
    EXPECT_EQ(NzbListedName("[3/9] - \"a b.rar\" yEnc (1/4)"), "a b.rar");
    EXPECT_EQ(NzbListedName("a b.rar  yEnc  (1 / 4) "), "a b.rar");
}

}  // namespace
}  // namespace gw::test
