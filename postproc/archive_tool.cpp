/*
 * Unpacks one archive by running outside programs and turning how they ended, and what they
 * printed, into an UnpackResult. UnpackArchive finds the volumes. UnpackVolumes checks that none
 * is missing, creates the target, and gives each program from ProgramsFor an Unpacking in turn
 * until one of them is installed. Unpacking lists the archive with each candidate password in turn
 * until one gives a listing, refuses entries that would leave the target, fills in unknown symlink
 * targets by printing each link's data, checks the entries again, and extracts. Failures are
 * ranked by VerdictOf and Rank, and passwords are masked in the final message.
 */
#include "postproc/archive_tool.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "postproc/archive_listing.h"
#include "postproc/archive_programs.h"
#include "postproc/archive_volumes.h"
#include "postproc/tool_process.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

// How many of a program's last lines make the message of a failure.
constexpr size_t kFailureLines = 3;
// What stands in a message where a password was.
constexpr std::string_view kHiddenPassword = "***";

// A program's run: how it ended and its lines of output.
struct ProgramRun {
    // The fields of ending read here are its ending kind, exitStatus, signalNumber and error.
    ToolResult ending;
    std::vector<std::string> lines;
};

// Runs the program to its end (or the stop flag's) and keeps its lines.
ProgramRun Run(std::vector<std::string> argv, const std::string& directory,
               const std::atomic<bool>& stop) {
    ProgramRun run;
    // Each line the tool reports is copied into run.lines in the order it arrives.
    run.ending = RunTool(
        {std::move(argv), directory}, [&](std::string_view line) { run.lines.emplace_back(line); },
        stop);
    return run;
}

// Replaces every occurrence of each non-empty password with "***". For example, {"ab"} turns
// "ab-ab" into "***-***". The search resumes just after the inserted mask, so a password found
// inside the mask itself, such as "*", is not replaced over and over. Empty passwords are skipped
// because find would match at every position.
std::string Hidden(std::string text, const std::vector<std::string>& passwords) {
    for (const std::string& password : passwords) {
        if (password.empty()) continue;
        for (size_t at = text.find(password); at != std::string::npos;
             at = text.find(password, at + kHiddenPassword.size())) {
            text.replace(at, password.size(), kHiddenPassword);
        }
    }
    return text;
}

// ": line; line" from a program's last words, for a message.
std::string LastLines(const std::vector<std::string>& lines) {
    std::string text;
    // Takes at most the last kFailureLines lines. For example, lines a to e give ": c; d; e", and
    // no lines give an empty string.
    const size_t from = lines.size() > kFailureLines ? lines.size() - kFailureLines : 0;
    for (size_t i = from; i < lines.size(); ++i) text += (text.empty() ? ": " : "; ") + lines[i];
    return text;
}

// Failures first, the most telling first: a full disk explains damage, a wrong password
// explains bad data.
int Rank(LineMeaning meaning) {
    // A lower rank is more telling. kSuccess falls through to 5, but VerdictOf never ranks it
    // because it handles success separately.
    switch (meaning) {
        case LineMeaning::kDiskFull:
            return 0;
        case LineMeaning::kWrongPassword:
            return 1;
        case LineMeaning::kMissingVolume:
            return 2;
        case LineMeaning::kCutShort:
            return 3;
        case LineMeaning::kDamaged:
            return 4;
        case LineMeaning::kSuccess:
            break;
    }
    return 5;
}

// What a run's lines say: its worst failure and the line that said it, and its success line.
struct Verdict {
    std::optional<LineMeaning> failure;
    std::string line;
    bool success = false;
};

// Every line is matched. Among failures the lowest Rank wins and ties keep the first, so a
// kDamaged line followed by a kDiskFull line gives kDiskFull with the second line. success is set
// by any success line, even when a failure is also found.
Verdict VerdictOf(const ArchiveProgram& program, const std::vector<std::string>& lines) {
    Verdict verdict;
    for (const std::string& line : lines) {
        const std::optional<LineMeaning> meaning = program.MeaningOf(line);
        if (!meaning) continue;
        if (*meaning == LineMeaning::kSuccess) {
            verdict.success = true;
        } else if (!verdict.failure || Rank(*meaning) < Rank(*verdict.failure)) {
            verdict.failure = meaning;
            verdict.line = line;
        }
    }
    return verdict;
}

UnpackResult Failed(UnpackOutcome outcome, std::string message) {
    UnpackResult result;
    result.outcome = outcome;
    result.message = std::move(message);
    return result;
}

// One archive, one program: what the messages need to know.
class Unpacking {
  public:
    Unpacking(const UnpackRequest& request, ArchiveVolumes volumes, std::string target,
              const ArchiveProgram& program, const std::atomic<bool>& stop)
        : request_(request),
          volumes_(std::move(volumes)),
          target_(std::move(target)),
          program_(program),
          stop_(stop) {
        // With no passwords, the only candidate is nullptr. With passwords, nullptr is not tried
        // at all, so even an unencrypted archive is listed with the first password.
        if (request.passwords.empty()) candidates_.push_back(nullptr);
        // These are pointers into request.passwords, which request_ refers to for the whole life
        // of Unpacking.
        for (const std::string& password : request.passwords) candidates_.push_back(&password);
    }

    // None when the program is not installed.
    std::optional<UnpackResult> Unpack() {
        size_t first = 0;
        ArchiveListing listing;
        // Only a wrong-password failure moves on to the next candidate; any other failure is
        // returned at once. first keeps the index of the candidate that listed, so extraction
        // starts there rather than retrying candidates that have already failed.
        for (; first < candidates_.size(); ++first) {
            const ProgramRun run = Run(program_.ListCommand(request_.archive, candidates_[first]),
                                       request_.directory, stop_);
            // Returning none here makes UnpackVolumes try the next program.
            if (run.ending.ending == ToolResult::Ending::kNotFound) return std::nullopt;
            Expected<ArchiveListing, UnpackResult> read = ListingOf(run);
            if (read) {
                listing = std::move(*read);
                break;
            }
            if (read.error().outcome != UnpackOutcome::kWrongPassword) return read.error();
        }
        if (first == candidates_.size()) return WrongPassword();
        encrypted_ = listing.encrypted;
        // This check uses only the link targets that the listing gives; Extract checks again once
        // the rest are known.
        if (const ArchiveEntry* escaping = FirstEscapingEntry(listing)) return Unsafe(*escaping);
        // A listing that reports encrypted data but was read without any password fails here,
        // without the extractor being run.
        if (listing.encrypted && request_.passwords.empty()) return WrongPassword();
        // For example, if p1 lists the archive but only p3 decrypts its data, Extract runs with
        // p1, then p2, then p3.
        for (size_t i = first; i < candidates_.size(); ++i) {
            UnpackResult result = Extract(listing, candidates_[i]);
            if (result.outcome != UnpackOutcome::kWrongPassword) return result;
        }
        return WrongPassword();
    }

  private:
    // lsar says what went wrong in its listing, and exits with a failing status.
    Expected<ArchiveListing, UnpackResult> ListingOf(const ProgramRun& run) const {
        const bool exited = run.ending.ending == ToolResult::Ending::kExited;
        Expected<ArchiveListing, ListingFailure> listing = program_.ReadListing(run.lines);
        // Checked before FailedRun, so that the document's own error, not the failing exit status,
        // decides the outcome. This happens only when the program exited.
        if (exited && !listing && listing.error().meaning) {
            return Failure(FailureOf(*listing.error().meaning, listing.error().text));
        }
        // For example, 7zz exiting with status 2 after a "ERROR: Wrong password" line gives a
        // wrong-password failure, while exit status 0 passes on to the listing.
        if (std::optional<UnpackResult> failed = FailedRun(run, false)) return Failure(*failed);
        if (listing) return std::move(*listing);
        return Failure(
            Failed(UnpackOutcome::kUnexpectedOutput,
                   "cannot read the listing of " + program_.Name() + ": " + listing.error().text));
    }

    // Fills in the targets of links that the listing leaves out, checks the entries again,
    // then extracts.
    UnpackResult Extract(ArchiveListing listing, const std::string* password) const {
        for (ArchiveEntry& entry : listing.entries) {
            // Only symbolic links without a known target are printed; hard links and links whose
            // target is already known are left as they are.
            if (entry.kind != ArchiveEntryKind::kSymbolicLink || entry.linkTarget) continue;
            const ProgramRun run = Run(program_.PrintCommand(request_.archive, entry, password),
                                       request_.directory, stop_);
            // A print that fails ends the whole attempt with its failure before anything is
            // extracted.
            if (std::optional<UnpackResult> failed = FailedRun(run, false)) return *failed;
            // A target with line breaks comes in several lines; joined, it is checked whole.
            std::string target;
            for (const std::string& line : run.lines) target += (target.empty() ? "" : "\n") + line;
            entry.linkTarget = std::move(target);
        }
        // This second check includes the printed targets, so a link to "../x" stops the attempt
        // before the extractor runs.
        if (const ArchiveEntry* escaping = FirstEscapingEntry(listing)) return Unsafe(*escaping);
        const ProgramRun run = Run(program_.ExtractCommand(request_.archive, target_, password),
                                   request_.directory, stop_);
        // Extraction needs the success line, so exit status 0 without that line counts as
        // unexpected output.
        if (std::optional<UnpackResult> failed = FailedRun(run, true)) return *failed;
        UnpackResult result;
        result.outcome = UnpackOutcome::kUnpacked;
        // written is taken from the listing, not from the disk, and includes links.
        for (const ArchiveEntry& entry : listing.entries) {
            if (entry.kind != ArchiveEntryKind::kDirectory) result.written.push_back(entry.name);
        }
        return result;
    }

    // The failure a run ended in, or none when it did what it should; a run that needs its
    // success line fails without it.
    std::optional<UnpackResult> FailedRun(const ProgramRun& run, bool needsSuccessLine) const {
        const std::string& name = program_.Name();
        switch (run.ending.ending) {
            case ToolResult::Ending::kNotFound:
                return Failed(UnpackOutcome::kNotInstalled, NotInstalledText(request_.archive));
            case ToolResult::Ending::kNotStarted:
                return Failed(UnpackOutcome::kToolFailed, run.ending.error);
            case ToolResult::Ending::kStopped:
                return Failed(UnpackOutcome::kStopped, name + " was stopped");
            case ToolResult::Ending::kSignaled:
                return Failed(UnpackOutcome::kToolFailed,
                              name + " was killed by signal " +
                                  std::to_string(run.ending.signalNumber) + " (" +
                                  strsignal(run.ending.signalNumber) + ")");
            case ToolResult::Ending::kExited:
                break;
        }
        const int status = run.ending.exitStatus;
        // For a listing or a print, status 0 is enough, and the lines are not read.
        if (status == 0 && !needsSuccessLine) return std::nullopt;
        const Verdict verdict = VerdictOf(program_, run.lines);
        // A recognized failure line outranks the exit status, even status 0.
        if (verdict.failure) return FailureOf(*verdict.failure, verdict.line);
        if (status == 0 && verdict.success) return std::nullopt;
        const std::string statusText = " (exit status " + std::to_string(status) + ")";
        // Status 0 with neither a success line nor a failure line: for example, 7zz exiting 0
        // without "Everything is Ok" gives "unexpected output from 7zz (exit status 0)" followed
        // by its last lines.
        if (status == 0) {
            return Failed(UnpackOutcome::kUnexpectedOutput,
                          "unexpected output from " + name + statusText + LastLines(run.lines));
        }
        return Failed(UnpackOutcome::kToolFailed,
                      name + " failed" + statusText + LastLines(run.lines));
    }

    UnpackResult FailureOf(LineMeaning meaning, const std::string& line) const {
        const std::string& archive = request_.archive;
        switch (meaning) {
            case LineMeaning::kDiskFull:
                return Failed(UnpackOutcome::kDiskFull,
                              "no space left in " + target_ + ": " + line);
            case LineMeaning::kWrongPassword:
                return WrongPassword();
            case LineMeaning::kMissingVolume:
                return Failed(UnpackOutcome::kMissingVolume, archive + ": " + line);
            case LineMeaning::kCutShort:
                // With numbered volumes, data that ends early is put down to a missing volume
                // after the last name in volumes_.names. That list is not empty here, because
                // UnpackVolumes returns before creating an Unpacking when it is.
                if (volumes_.numbered) {
                    return Failed(UnpackOutcome::kMissingVolume,
                                  archive + ": a volume after " + volumes_.names.back() +
                                      " is missing (" + program_.Name() + ": " + line + ")");
                }
                break;
            case LineMeaning::kDamaged:
                // encrypted_ is set only after a listing has been read, so damage during listing
                // stays damage. During extraction it becomes a wrong password, which lets Unpack
                // try the next candidate.
                if (!program_.TellsWrongPassword() && encrypted_) return WrongPassword();
                break;
            case LineMeaning::kSuccess:
                break;
        }
        // kCutShort without numbered volumes, kDamaged and kSuccess all end here as kCrcError.
        return Failed(UnpackOutcome::kCrcError,
                      archive + " is damaged (" + program_.Name() + ": " + line + ")");
    }

    UnpackResult WrongPassword() const {
        if (request_.passwords.empty()) {
            return Failed(UnpackOutcome::kWrongPassword,
                          request_.archive + " needs a password, and none was given");
        }
        // The count is of all the passwords given, for example "none of the 3 passwords given
        // fits".
        return Failed(UnpackOutcome::kWrongPassword, request_.archive + ": none of the " +
                                                         std::to_string(request_.passwords.size()) +
                                                         " passwords given fits");
    }

    UnpackResult Unsafe(const ArchiveEntry& entry) const {
        // Says which check failed: the entry's name when that escapes, otherwise its link target.
        // For example, a link "x" to "/etc" gives "the link "x" points outside" the target.
        const bool nameEscapes = !IsContainedPath(entry.name);
        return Failed(UnpackOutcome::kUnsafeEntry,
                      request_.archive + ": " + (nameEscapes ? "the entry \"" : "the link \"") +
                          entry.name + (nameEscapes ? "\" would be written" : "\" points") +
                          " outside " + target_ + "; nothing was extracted");
    }

    const UnpackRequest& request_;
    const ArchiveVolumes volumes_;
    const std::string target_;
    const ArchiveProgram& program_;
    const std::atomic<bool>& stop_;
    std::vector<const std::string*> candidates_;  // nullptr: no password
    bool encrypted_ = false;                      // the listing says some data needs a password
};

UnpackResult UnpackVolumes(const UnpackRequest& request, const ArchiveVolumes& volumes,
                           const std::atomic<bool>& stop) {
    if (volumes.names.empty()) {
        return Failed(UnpackOutcome::kMissingVolume,
                      request.archive + " is not in " + request.directory);
    }
    if (!volumes.missing.empty()) {
        return Failed(UnpackOutcome::kMissingVolume,
                      request.archive + ": volume " + volumes.missing + " is missing");
    }
    std::error_code error;
    // The programs run in request.directory, so a relative target is resolved here first, against
    // this process's working directory. Otherwise each program would take it relative to the
    // archive's directory.
    const std::string target = fs::absolute(request.target, error).lexically_normal().string();
    // create_directories is skipped when absolute failed. Either error ends the unpack here, with
    // a full device reported as kDiskFull.
    if (!error) fs::create_directories(target, error);
    if (error) {
        return Failed(error == std::errc::no_space_on_device ? UnpackOutcome::kDiskFull
                                                             : UnpackOutcome::kToolFailed,
                      "cannot create " + request.target + ": " + error.message());
    }
    // Unpack returns none only when a listing command was not found, so the loop ends at the first
    // installed program, whatever its result.
    for (const auto& program : ProgramsFor(request.archive)) {
        Unpacking unpacking(request, volumes, target, *program, stop);
        if (std::optional<UnpackResult> result = unpacking.Unpack()) return *result;
    }
    // Reached only when every program's listing command was not found.
    return Failed(UnpackOutcome::kNotInstalled, NotInstalledText(request.archive));
}

}  // namespace

UnpackResult UnpackArchive(const UnpackRequest& request, const std::atomic<bool>& stop) {
    const ArchiveVolumes volumes = FindArchiveVolumes(request.directory, request.archive);
    UnpackResult result = UnpackVolumes(request, volumes, stop);
    // Masking is done once here, over the final message, so every path above may put raw output
    // lines and arguments into messages. The volume names are recorded even when unpacking fails.
    result.message = Hidden(std::move(result.message), request.passwords);
    result.volumes = volumes.names;
    return result;
}

}  // namespace gw
