/*
 * Runs par2 as a child process to verify or repair a recovery set and turns its output into a
 * Par2Result. RunPar2 builds the command and hands each output line to a Par2OutputReader. The
 * reader reports progress lines through the handler, keeps the last few other lines, and records
 * the summary words, block counts and files found under other names. Finish then reads how the
 * process ended and accepts an exit status only when the words seen agree with it. A reader serves
 * one run, since Finish moves its result out.
 */
#include "postproc/par2_tool.h"

#include <cstring>

#include <deque>
#include <string_view>

#include "platform/decimal_text.h"
#include "postproc/tool_process.h"

namespace gw {
namespace {

// How many of par2's last lines make the message of a failure.
constexpr size_t kFailureLines = 3;

enum class Par2Mode { kVerify, kRepair };

// Matches `line` against `pattern`, where each '#' stands for a decimal number within 32 bits;
// the numbers in order, or none when the line is something else.
std::optional<std::vector<uint32_t>> MatchNumbers(std::string_view line, std::string_view pattern) {
    std::vector<uint32_t> numbers;
    size_t at = 0;
    // Example: "You have 22 out of 25 data blocks available." against "You have # out of # data
    // blocks available." gives {22, 25}; any other character that differs gives none.
    for (const char expected : pattern) {
        if (expected != '#') {
            if (at >= line.size() || line[at] != expected) return {};
            ++at;
            continue;
        }
        // A '#' takes the whole run of digits from here, which must read as a number no larger
        // than UINT32_MAX.
        const size_t end = line.find_first_not_of("0123456789", at);
        const std::optional<uint64_t> number =
            ExactDecimal(line.substr(at, end == std::string_view::npos ? end : end - at));
        if (!number || *number > UINT32_MAX) return {};
        numbers.push_back(static_cast<uint32_t>(*number));
        at = end == std::string_view::npos ? line.size() : end;
    }
    // Text left over after the pattern ends means a different line, so a pattern never matches a
    // mere prefix.
    if (at != line.size()) return {};
    return numbers;
}

// `File: "found" - is a match for "target".`, or with `middle` `" - found 22 of 25 data blocks
// from "` for a damaged copy.
std::optional<Par2Misnamed> FileOf(std::string_view line, std::string_view middle) {
    constexpr std::string_view kStart = "File: \"";
    constexpr std::string_view kEnd = "\".";
    if (!line.starts_with(kStart) || !line.ends_with(kEnd)) return {};
    const size_t quote = line.find("\" - ", kStart.size());
    if (quote == std::string_view::npos) return {};
    // rest runs from the quote that ends the found name up to, but not including, the closing
    // quote and period.
    const std::string_view rest = line.substr(quote, line.size() - kEnd.size() - quote);
    const size_t target = rest.find(" from \"");
    if (middle.empty()) {
        if (!rest.starts_with("\" - is a match for \"")) return {};
    } else if (!rest.starts_with("\" - found ") || target == std::string_view::npos ||
               !MatchNumbers(rest.substr(0, target + 7), middle)) {
        return {};
    }
    // Example: `File: "a.r01" - is a match for "b.r01".` gives found "a.r01" and target "b.r01",
    // which starts right after the 20 characters of `" - is a match for "`.
    const size_t targetStart = middle.empty() ? std::string_view("\" - is a match for \"").size()
                                              : target + 7;
    return Par2Misnamed{std::string(line.substr(kStart.size(), quote - kStart.size())),
                        std::string(rest.substr(targetStart))};
}

// What a failing exit status means, as ", meaning" for a message; empty for a status par2 does
// not give.
std::string FailureName(Par2ExitStatus status) {
    switch (status) {
        case Par2ExitStatus::kInvalidArguments:
            return ", invalid arguments";
        case Par2ExitStatus::kInsufficientCriticalData:
            return ", insufficient critical data";
        case Par2ExitStatus::kRepairFailed:
            return ", repair failed";
        case Par2ExitStatus::kFileIoError:
            return ", file I/O error";
        case Par2ExitStatus::kLogicError:
            return ", logic error";
        case Par2ExitStatus::kMemoryError:
            return ", out of memory";
        // kSuccess, and any status these cases do not name, adds nothing to the message.
        default:
            return "";
    }
}

// Reads par2's output line by line into what the run found.
class Par2OutputReader {
  public:
    explicit Par2OutputReader(const Par2ProgressHandler& onProgress) : onProgress_(onProgress) {}

    void Line(std::string_view line) {
        // Progress lines return here and are never kept, so a failure message shows par2's words,
        // not percentages.
        if (Progress(line, "Scanning: ", Par2Stage::kVerifying) ||
            Progress(line, "Repairing: ", Par2Stage::kRepairing)) {
            return;
        }
        // Only the last kFailureLines other lines are kept, the oldest dropped first.
        lastLines_.emplace_back(line);
        if (lastLines_.size() > kFailureLines) lastLines_.pop_front();
        // Lines are compared exactly; a line with other words or spacing sets nothing.
        if (line == "All files are correct, repair is not required.") {
            allCorrect_ = true;
        } else if (line == "Repair is possible.") {
            repairPossible_ = true;
        } else if (line == "Repair complete.") {
            repairComplete_ = true;
        } else if (line == "Repair is not possible.") {
            notPossible_ = true;
        } else if (auto needed = MatchNumbers(
                       line, "You need # more recovery blocks to be able to repair.")) {
            result_.blocksNeeded = (*needed)[0];
        } else if (auto data = MatchNumbers(line, "You have # out of # data blocks available.")) {
            result_.dataBlocksAvailable = (*data)[0];
            result_.dataBlocksTotal = (*data)[1];
        } else if (auto recovery = MatchNumbers(line, "You have # recovery blocks available.")) {
            result_.recoveryBlocksAvailable = (*recovery)[0];
        } else if (auto misnamed = FileOf(line, {})) {
            result_.misnamed.push_back(std::move(*misnamed));
        } else if (auto copy = FileOf(line, "\" - found # of # data blocks from \"")) {
            result_.damagedCopies.push_back(std::move(*copy));
        }
    }

    Par2Result Finish(const ToolResult& run, Par2Mode mode) {
        // Only a process that exited reaches the outcome rules; runs that were not found, not
        // started, stopped or killed by a signal end here with a message of their own.
        switch (run.ending) {
            case ToolResult::Ending::kNotFound:
                return Failed(Par2Outcome::kNotInstalled, kPar2NotInstalled);
            case ToolResult::Ending::kNotStarted:
                return Failed(Par2Outcome::kToolFailed, run.error);
            case ToolResult::Ending::kStopped:
                return Failed(Par2Outcome::kStopped, "par2 was stopped");
            case ToolResult::Ending::kSignaled:
                return Failed(Par2Outcome::kToolFailed, std::string("par2 was killed by signal ") +
                                                            std::to_string(run.signalNumber) +
                                                            " (" + strsignal(run.signalNumber) +
                                                            ")");
            case ToolResult::Ending::kExited:
                break;
        }
        result_.exitStatus = run.exitStatus;
        // The exit status is cast as it is; a value no case names falls to kToolFailed in
        // OutcomeOf.
        result_.outcome = OutcomeOf(static_cast<Par2ExitStatus>(run.exitStatus), mode);
        if (result_.outcome == Par2Outcome::kToolFailed) {
            result_.message = "par2 failed (exit status " + std::to_string(run.exitStatus) +
                              FailureName(static_cast<Par2ExitStatus>(run.exitStatus)) + ")" +
                              LastLines();
        } else if (result_.outcome == Par2Outcome::kUnexpectedOutput) {
            result_.message = "unexpected output from par2 (exit status " +
                              std::to_string(run.exitStatus) + ")" + LastLines();
        }
        // Moving result_ out leaves the reader spent, so Finish is called once, after the last
        // line.
        return std::move(result_);
    }

  private:
    // A progress line such as "Repairing: 42.5%"; each whole percent is reported once.
    bool Progress(std::string_view line, std::string_view label, Par2Stage stage) {
        // Example: "Repairing: 42.5%" gives "42.5%", whose leading digits are 42. A later 42.9% in
        // the same stage is not reported again, while a change of stage is reported even at a
        // lower percent.
        if (!line.starts_with(label) || !line.ends_with('%')) return false;
        const std::string_view number = line.substr(label.size());
        // A first character that is not a digit means the line is not progress, and it is kept as
        // words.
        if (number.empty() || number[0] < '0' || number[0] > '9') return false;
        const int percent = static_cast<int>(LeadingDigits(number, 100));
        if (stage != stage_ || percent > percent_) {
            stage_ = stage;
            percent_ = percent;
            if (onProgress_) onProgress_(stage, percent);
        }
        return true;
    }

    // The status and the words must agree; anything else is output this code does not know.
    Par2Outcome OutcomeOf(Par2ExitStatus status, Par2Mode mode) const {
        switch (status) {
            case Par2ExitStatus::kSuccess:
                // In repair mode, a success needs "Repair complete."; a success with "All files
                // are correct, repair is not required." is kAllCorrect in either mode.
                if (mode == Par2Mode::kRepair && repairComplete_) return Par2Outcome::kRepaired;
                if (allCorrect_) return Par2Outcome::kAllCorrect;
                return Par2Outcome::kUnexpectedOutput;
            case Par2ExitStatus::kRepairPossible:
                // The repair-possible status is accepted only from a verify; from a repair it
                // counts as unexpected.
                if (mode == Par2Mode::kVerify && repairPossible_)
                    return Par2Outcome::kRepairPossible;
                return Par2Outcome::kUnexpectedOutput;
            case Par2ExitStatus::kRepairNotPossible:
                if (notPossible_) return Par2Outcome::kNotRepairable;
                return Par2Outcome::kUnexpectedOutput;
            default:
                return Par2Outcome::kToolFailed;
        }
    }

    // Used for runs that gave no exit status; counts and files read before the end stay in the
    // result.
    Par2Result Failed(Par2Outcome outcome, std::string message) {
        result_.outcome = outcome;
        result_.message = std::move(message);
        return std::move(result_);
    }

    // ": line; line" from par2's last words, for a message.
    std::string LastLines() const {
        std::string text;
        for (const std::string& line : lastLines_) text += (text.empty() ? ": " : "; ") + line;
        return text;
    }

    // Held by reference, so the handler must outlive the reader, as it does in RunPar2, where both
    // last for the call.
    const Par2ProgressHandler& onProgress_;
    Par2Result result_;
    std::deque<std::string> lastLines_;
    // None before the first progress line; together with percent_ at -1, this makes the first
    // progress line of a run always reported.
    std::optional<Par2Stage> stage_;
    int percent_ = -1;
    bool allCorrect_ = false;
    bool repairPossible_ = false;
    bool repairComplete_ = false;
    bool notPossible_ = false;
};

// The arguments are par2, "r" or "v", "--", the index, then extraFiles; `directory` travels with
// the command.
Par2Result RunPar2(Par2Mode mode, const std::string& directory, const std::string& indexFile,
                   const std::vector<std::string>& extraFiles,
                   const Par2ProgressHandler& onProgress, const std::atomic<bool>& stop) {
    // "--": names that start with '-' are names, not options.
    ToolCommand command{{"par2", mode == Par2Mode::kRepair ? "r" : "v", "--", indexFile},
                        directory};
    // The extra files come after the "--", so each is passed as a file name even when it starts
    // with '-'.
    command.argv.insert(command.argv.end(), extraFiles.begin(), extraFiles.end());
    Par2OutputReader reader(onProgress);
    // The lambda gives the reader each output line; stop is passed through so the run can be ended
    // from another thread.
    const ToolResult run = RunTool(
        command, [&](std::string_view line) { reader.Line(line); }, stop);
    return reader.Finish(run, mode);
}

}  // namespace

// A verify: here kRepairPossible is an accepted outcome, and "Repair complete." never gives
// kRepaired.
Par2Result Par2Verify(const std::string& directory, const std::string& indexFile,
                      const std::vector<std::string>& extraFiles,
                      const Par2ProgressHandler& onProgress, const std::atomic<bool>& stop) {
    return RunPar2(Par2Mode::kVerify, directory, indexFile, extraFiles, onProgress, stop);
}

// A repair: a success is kRepaired only when par2 has also written "Repair complete.".
Par2Result Par2Repair(const std::string& directory, const std::string& indexFile,
                      const std::vector<std::string>& extraFiles,
                      const Par2ProgressHandler& onProgress, const std::atomic<bool>& stop) {
    return RunPar2(Par2Mode::kRepair, directory, indexFile, extraFiles, onProgress, stop);
}

}  // namespace gw
