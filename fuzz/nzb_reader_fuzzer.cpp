// Reading an arbitrary NZB document: it is refused with a reason, or every segment of every file
// is in ascending order, once, within the size bound, with an ID inside the document's IDs.
#include "fuzz/fuzz_input.h"
#include "nzb/nzb_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using gw::fuzz::Require;
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    const gw::NzbResult result = gw::ReadNzb(xml, "fuzz.nzb");
    if (!result) {
        Require(result.error().text.starts_with("fuzz.nzb: line "));
        return 0;
    }
    for (const gw::NzbFile& file : result->files) {
        std::uint32_t previous = 0;
        for (const gw::NzbSegment& segment : file.segments) {
            Require(segment.number > previous);
            Require(segment.bytes >= 1 && segment.bytes <= gw::kMaxSegmentBytes);
            Require(segment.idLength > 0 &&
                    segment.idOffset + segment.idLength <= result->messageIds.size());
            previous = segment.number;
        }
        Require(file.missingSegments == previous - file.segments.size());
    }
    return 0;
}
