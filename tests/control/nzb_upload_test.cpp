/*
 * CheckNzbUpload is checked here directly, with no server in between. It takes a form field name,
 * the file name as given and the content, plus a byte limit, and returns either the checked
 * upload, with its bare fileName and its document, or an error text. The tests cover how names are
 * cleaned up, gzip unpacking, and the refusals for size, damaged data and content that is no NZB.
 */
#include "control/nzb_upload.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace gw::control {
namespace {

// A minimal NZB that passes the check: one file with one group and one segment.
const std::string kNzb =
    "<?xml version=\"1.0\"?>\n<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n"
    "<file poster=\"a@b\" date=\"1\" subject=\"&quot;x.bin&quot; yEnc (1/1)\">\n"
    "<groups><group>alt.binaries.test</group></groups>\n"
    "<segments><segment bytes=\"100\" number=\"1\">part1@example</segment></segments>\n"
    "</file>\n</nzb>\n";

std::string Gzip(const std::string& data) {
    z_stream stream{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip wrapper rather than a zlib one.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer so that the single Z_FINISH call can write the whole stream,
    // which total_out then trims.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(NzbUploadTest, NamesComeOutBareAndHarmless) {
    const struct {
        std::string given;
        std::string stored;
    } cases[] = {
        {"show.nzb", "show.nzb"},
        {"Show.NZB.gz", "Show.nzb"},
        {"../../etc/passwd", "passwd.nzb"},
        {"C:\\Users\\x\\win.nzb", "win.nzb"},
        {"..", "upload.nzb"},
        {".hidden.nzb", "hidden.nzb"},
        {"", "upload.nzb"},
        {"bell\a\nname.nzb", "bellname.nzb"},
        {std::string(300, 'a') + ".nzb", std::string(200, 'a') + ".nzb"},
    };
    for (const auto& c : cases) {
        const auto checked = CheckNzbUpload({"nzbfile", c.given, kNzb}, 1 << 20);
        ASSERT_TRUE(checked) << c.given << ": " << checked.error();
        EXPECT_EQ(checked->fileName, c.stored) << c.given;
    }
}

TEST(NzbUploadTest, UnpacksGzipAndRefusesWhatIsNoNzbOrTooLarge) {
    const auto packed = CheckNzbUpload({"nzbfile", "a.nzb.gz", Gzip(kNzb)}, 1 << 20);
    ASSERT_TRUE(packed) << packed.error();
    EXPECT_EQ(packed->document, kNzb);

    // The bomb is small when packed but unpacks to over 1 MiB, past the 2000-byte limit.
    const std::string bomb = Gzip(kNzb + std::string(1 << 20, ' '));
    const struct {
        std::string content;
        std::string error;
    } refused[] = {
        {kNzb + std::string(2000, ' '), "the upload is larger than 2000 bytes"},
        {bomb, "a.nzb: the unpacked upload is larger than 2000 bytes"},
        {Gzip(kNzb).substr(0, 40), "a.nzb: the gzip data is damaged"},
        {"<nzb><file>", "a.nzb: line 1"},
        {"<nzb></nzb>", "a.nzb: lists no file"},
        {"plain text", "a.nzb: line 1"},
    };
    for (const auto& c : refused) {
        // Only the oversized plain upload is refused without the "a.nzb: " prefix; every other
        // error starts with it.
        const auto checked = CheckNzbUpload({"nzbfile", "a.nzb", c.content}, 2000);
        ASSERT_FALSE(checked) << c.error;
        EXPECT_EQ(checked.error().rfind(c.error, 0), 0u) << checked.error();
    }
}

}  // namespace
}  // namespace gw::control
