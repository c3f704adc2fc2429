// Reads yEnc article bodies the way the body transfer is to: each body's "=ybegin" (and
// "=ypart") line, its data lines decoded into the file at the article's offset, its "=yend"
// line, then the checks of the whole post. Needs gw_decode.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/yenc.h"

namespace gw::test {

struct DecodedYencPost {
    YencFault fault = YencFault::kNone;  // the first fault met
    std::string name;                    // from the first "=ybegin"
    std::string bytes;                   // the file, as far as it was written
};

// One LF-separated body, dot-stuffing already undone; CR LF line ends are fine.
inline YencFault ReadYencBody(std::string_view body, YencPost& post, DecodedYencPost& file) {
    std::optional<YencHeader> ybegin;
    std::optional<YencHeader> ypart;
    uint64_t offset = 0;
    bool begun = false;
    while (!body.empty()) {
        const size_t lf = body.find('\n');
        const std::string_view line = body.substr(0, lf);
        body.remove_prefix(lf == std::string_view::npos ? body.size() : lf + 1);
        const std::optional<YencHeader> header = ParseYencHeader(line);
        if (!ybegin) {
            if (header && header->keyword == YencKeyword::kBegin) ybegin = header;
            continue;
        }
        if (!begun && ybegin->part && !ypart && header && header->keyword == YencKeyword::kPart) {
            ypart = header;
            continue;
        }
        if (!begun) {
            const YencFault fault = post.BeginArticle(*ybegin, ypart ? &*ypart : nullptr, offset);
            if (fault != YencFault::kNone) return fault;
            if (file.name.empty()) file.name = ybegin->name;
            file.bytes.resize(post.file_size());
            begun = true;
        }
        if (header && header->keyword == YencKeyword::kEnd) return post.EndArticle(*header);
        std::vector<unsigned char> out(line.size());
        const int count = DecodeYencLine(line.data(), static_cast<int>(line.size()), out.data());
        post.Decoded(out.data(), static_cast<size_t>(count));
        file.bytes.replace(offset, static_cast<size_t>(count),
                           reinterpret_cast<const char*>(out.data()), static_cast<size_t>(count));
        offset += static_cast<uint64_t>(count);
    }
    return YencFault::kNoEnd;
}

// The bodies in the order given (any order of the parts).
inline DecodedYencPost DecodeYencBodies(const std::vector<std::string>& bodies) {
    DecodedYencPost file;
    YencPost post;
    for (const std::string& body : bodies) {
        file.fault = ReadYencBody(body, post, file);
        if (file.fault != YencFault::kNone) return file;
    }
    file.fault = post.EndPost();
    return file;
}

}  // namespace gw::test
