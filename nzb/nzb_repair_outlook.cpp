/*
 * Classifies each NZB file by its listed name and keeps running totals from which a job's repair
 * chances are judged. NzbListedName strips a part counter and a "yEnc" from the subject, and
 * NzbFileKindOf then reads a PAR2 volume's block count or an archive extension from the result.
 * NzbRepairOutlook gets one AddFile per file and a MissingChanged for each later change. Each call
 * takes away the file's earlier contribution before adding its new one, so the totals stay exact
 * only while each before repeats the value last given for that file.
 */
#include "nzb/nzb_repair_outlook.h"

#include <algorithm>
#include <optional>
#include <string>

#include "nzb/nzb_document.h"
#include "platform/ascii_case.h"

namespace gw {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kPar2Extension = ".PAR2";
constexpr std::string_view kVolume = ".VOL";
constexpr std::string_view kYenc = "YENC";
// PAR2 has no more recovery blocks than this; a bigger number is no volume name.
constexpr uint32_t kMostPar2Blocks = 65535;

std::string_view TrimmedEnd(std::string_view text) {
    const size_t last = text.find_last_not_of(kBlanks);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    return first == std::string_view::npos ? std::string_view() : TrimmedEnd(text.substr(first));
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "1/5", "1 / 5" or "1 of 5", in upper case.
bool IsPartCounter(std::string_view text) {
    // The slash is tried first, and " OF " only when there is none; each side must then be all
    // digits once trimmed.
    std::string_view separator = "/";
    size_t at = text.find('/');
    if (at == std::string_view::npos) {
        separator = " OF ";
        at = text.find(separator);
    }
    if (at == std::string_view::npos) return false;
    return AllDigits(Trimmed(text.substr(0, at))) &&
           AllDigits(Trimmed(text.substr(at + separator.size())));
}

// The upper-cased subject without a part counter in brackets at its end.
std::string_view WithoutPartCounter(std::string_view upper) {
    upper = TrimmedEnd(upper);
    if (upper.empty() || (upper.back() != ')' && upper.back() != ']')) return upper;
    // "FILE.RAR [1 OF 5]" gives "FILE.RAR"; a bracket holding anything other than a counter is
    // kept.
    const size_t open = upper.find_last_of(upper.back() == ')' ? '(' : '[');
    if (open == std::string_view::npos) return upper;
    if (!IsPartCounter(upper.substr(open + 1, upper.size() - open - 2))) return upper;
    return TrimmedEnd(upper.substr(0, open));
}

std::string_view WithoutYenc(std::string_view upper) {
    if (!upper.ends_with(kYenc)) return upper;
    const std::string_view before = upper.substr(0, upper.size() - kYenc.size());
    // "YENC" is removed only as a separate word: "FILE YENC" loses it, "FILEYENC" keeps it.
    if (!before.empty() && kBlanks.find(before.back()) == std::string_view::npos) return upper;
    return TrimmedEnd(before);
}

// The MM of a stem ending "...volNN+MM", upper-cased; none for any other stem.
std::optional<uint32_t> VolumeBlocks(std::string_view stem) {
    const size_t volume = stem.rfind(kVolume);
    if (volume == std::string_view::npos) return std::nullopt;
    const std::string_view numbers = stem.substr(volume + kVolume.size());
    const size_t plus = numbers.find('+');
    if (plus == std::string_view::npos) return std::nullopt;
    const std::string_view blocks = numbers.substr(plus + 1);
    if (!AllDigits(numbers.substr(0, plus)) || !AllDigits(blocks)) return std::nullopt;
    uint32_t count = 0;
    for (const char digit : blocks) {
        count = count * 10 + static_cast<uint32_t>(digit - '0');
        // Checking after each digit keeps count at most 65535 before the next multiply, so it
        // cannot overflow; "NAME.VOL07+08" gives 8.
        if (count > kMostPar2Blocks) return std::nullopt;
    }
    return count;
}

// ".RAR", ".R00", ".7Z", ".ZIP", ".Z01", ".001": the extension after the last dot.
bool IsArchiveExtension(std::string_view extension) {
    if (extension == "RAR" || extension == "7Z" || extension == "ZIP") return true;
    if (extension.size() != 3) return false;
    // The all-digit case covers split volumes such as "7Z.001", whose extension is "001".
    if (AllDigits(extension)) return true;
    return (extension[0] == 'R' || extension[0] == 'Z') && AllDigits(extension.substr(1));
}

uint32_t BlocksLeft(NzbFileKind kind, uint32_t missing) {
    if (kind.role != NzbFileRole::kParVolume) return 0;
    // Each missing article of a volume costs one block, down to none: 8 blocks with 3 missing
    // leave 5, and with 10 missing leave 0.
    return missing >= kind.blocks ? 0 : kind.blocks - missing;
}

}  // namespace

std::string_view NzbListedName(std::string_view subject) {
    if (const std::string_view quoted = QuotedName(subject); !quoted.empty()) return quoted;
    const std::string upper = UpperCased(subject);
    // The stripped upper-cased length is cut from the original subject, so the result views the
    // caller's string in its own case instead of the temporary; this takes the upper-cased copy to
    // have the subject's length. "file.rar yEnc (1/5)" gives "file.rar".
    return subject.substr(0, WithoutYenc(WithoutPartCounter(upper)).size());
}

NzbFileKind NzbFileKindOf(std::string_view subject) {
    const std::string name = UpperCased(NzbListedName(subject));
    const std::string_view view = name;
    // PAR2 is tested first, so a volume name is never read as an archive.
    if (view.ends_with(kPar2Extension)) {
        const std::optional<uint32_t> blocks =
            VolumeBlocks(view.substr(0, view.size() - kPar2Extension.size()));
        if (blocks) return {NzbFileRole::kParVolume, *blocks};
        return {NzbFileRole::kParIndex, 0};
    }
    const size_t dot = view.rfind('.');
    if (dot != std::string_view::npos && IsArchiveExtension(view.substr(dot + 1))) {
        return {NzbFileRole::kArchive, 0};
    }
    return {};
}

void NzbRepairOutlook::AddFile(NzbFileKind kind, uint32_t missing) {
    if (kind.IsPar2()) par2_ = true;
    // Adds the volume's full count, then MissingChanged from 0 swaps it for what is left: vol07+08
    // with 3 missing adds 8, then subtracts 8 and adds 5.
    blocks_ += BlocksLeft(kind, 0);
    MissingChanged(kind, 0, missing);
}

void NzbRepairOutlook::MissingChanged(NzbFileKind kind, uint32_t before, uint32_t after) {
    switch (kind.role) {
        case NzbFileRole::kParVolume:
            // A volume's own missing articles only reduce its blocks; they never count toward
            // missing_.
            blocks_ = blocks_ - BlocksLeft(kind, before) + BlocksLeft(kind, after);
            break;
        case NzbFileRole::kParIndex:
            break;
        case NzbFileRole::kArchive:
            // An archive's missing articles count for the rule without PAR2 and, by falling
            // through, toward missing_ as well.
            archiveMissing_ = archiveMissing_ - before + after;
            [[fallthrough]];
        case NzbFileRole::kPlain:
            missing_ = missing_ - before + after;
            break;
    }
}

bool NzbRepairOutlook::Hopeless() const {
    // With PAR2, 6 missing against 5 blocks is hopeless and 5 against 5 is not; without PAR2, only
    // archive losses count.
    return par2_ ? missing_ > blocks_ : archiveMissing_ > 0;
}

}  // namespace gw
