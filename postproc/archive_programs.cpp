/*
 * Builds, for each outside unpacking program, the argument vectors for listing an archive,
 * extracting it and printing one entry, together with the way its listing is read and a table that
 * turns its output lines into meanings. ProgramsFor chooses by the archive's name. Names ending in
 * "rar", or in 'r' and two digits, get Unrar then Unar. All other names get SevenZip run as 7zz,
 * then as 7z. ReadListing hands the tool's lines to the readers of archive_listing.h, and
 * MeaningOf checks one line against the program's table through MeaningIn. Unar stands apart from
 * the others: it lists with lsar, puts no "--" before the archive, and picks the entry to print by
 * index rather than by name.
 */
#include "postproc/archive_programs.h"

#include "platform/ascii_case.h"
#include "postproc/archive_tool.h"

namespace gw {
namespace {

// 7zz asks for a password unless -p has a value; this one stands for none given.
constexpr const char* kNoPassword = "-";

// lsar's error numbers that say something of the archive.
constexpr int kLsarInputError = 2;
// MeaningOfLsarError maps this number to kWrongPassword, the input and end-of-file numbers to
// kCutShort, and any other nonzero number to kDamaged.
constexpr int kLsarPasswordError = 15;
constexpr int kLsarEndOfFileError = 21;

// Where the words must stand in the line: the whole line, its start or its end.
enum class Where { kWhole, kStart, kEnd };

// Words of a program's line and what they mean. Matched at a fixed place, so that a file name
// in the line cannot pass for them.
struct Words {
    std::string_view text;
    Where where;
    LineMeaning meaning;
};

// Tries the rows in order, and the first match wins, so a specific row has to come before a
// general row that shares its prefix. For example, 7zz's "ERROR: CRC Failed in encrypted file.
// Wrong password?" meets its kWrongPassword row before the plain "ERROR: CRC Failed" row, which
// would call it kDamaged. Matching is exact and case-sensitive, and a line that no row matches has
// no meaning.
std::optional<LineMeaning> MeaningIn(std::string_view line, std::initializer_list<Words> table) {
    for (const Words& words : table) {
        const bool found = words.where == Where::kWhole   ? line == words.text
                           : words.where == Where::kStart ? line.starts_with(words.text)
                                                          : line.ends_with(words.text);
        if (found) return words.meaning;
    }
    return std::nullopt;
}

// A listing whose failure says nothing of the archive, only that it could not be read.
Expected<ArchiveListing, ListingFailure> WithoutMeaning(ListingResult listing) {
    // Leaving the meaning empty makes Unpacking::ListingOf in archive_tool.cpp judge the run by
    // its exit status and lines, and otherwise call the failure unexpected output.
    if (!listing) return Failure(ListingFailure{std::nullopt, listing.error()});
    return std::move(*listing);
}

// The archive's name as an argument that cannot be taken for an option.
std::string AsFileArgument(const std::string& archive) {
    // For example "-x.7z" becomes "./-x.7z". Only Unar needs this, because the other programs put
    // "--" before the archive.
    return archive.starts_with('-') ? "./" + archive : archive;
}

// One class serves both 7zz and 7z, which take the same switches; name_ is both the executable
// that is run and the name used in messages.
class SevenZip : public ArchiveProgram {
  public:
    explicit SevenZip(std::string name) : name_(std::move(name)) {}

    const std::string& Name() const override { return name_; }

    std::vector<std::string> ListCommand(const std::string& archive,
                                         const std::string* password) const override {
        // -slt prints one property per line, which ReadSevenZipListing reads. -bsp0 turns off
        // progress output, and "--" ends the switches so that the archive's name cannot be read as
        // one.
        return {name_, "l", "-slt", "-bsp0", PasswordSwitch(password), "--", archive};
    }
    std::vector<std::string> ExtractCommand(const std::string& archive, const std::string& target,
                                            const std::string* password) const override {
        // -y answers yes to every question and -aoa overwrites existing files, so extraction never
        // stops to ask. The target is joined to -o with no space between them.
        return {name_,         "x",  "-y",   "-aoa", "-bsp0", PasswordSwitch(password),
                "-o" + target, "--", archive};
    }
    // -spd: the name is no wildcard.
    std::vector<std::string> PrintCommand(const std::string& archive, const ArchiveEntry& entry,
                                          const std::string* password) const override {
        // -so writes the data to standard output and -bso0 silences the normal messages there, so
        // standard output holds only the entry's data. The entry is chosen by its name.
        return {name_, "e",     "-so",     "-bso0", "-bsp0", "-spd", PasswordSwitch(password),
                "--",  archive, entry.name};
    }

    Expected<ArchiveListing, ListingFailure> ReadListing(
        const std::vector<std::string>& lines) const override {
        return WithoutMeaning(ReadSevenZipListing(lines));
    }

    std::optional<LineMeaning> MeaningOf(std::string_view line) const override {
        return MeaningIn(
            line,
            {
                {"Everything is Ok", Where::kWhole, LineMeaning::kSuccess},
                {"ERROR: Wrong password", Where::kStart, LineMeaning::kWrongPassword},
                {"ERROR: Data Error in encrypted file. Wrong password?", Where::kStart,
                 LineMeaning::kWrongPassword},
                {"ERROR: CRC Failed in encrypted file. Wrong password?", Where::kStart,
                 LineMeaning::kWrongPassword},
                {"Cannot open encrypted archive. Wrong password?", Where::kEnd,
                 LineMeaning::kWrongPassword},
                {"ERROR: CRC Failed", Where::kStart, LineMeaning::kDamaged},
                {"ERROR: Data Error", Where::kStart, LineMeaning::kDamaged},
                {"Headers Error", Where::kWhole, LineMeaning::kDamaged},
                {"Unexpected end of archive", Where::kWhole, LineMeaning::kCutShort},
                {"ERROR: Missing volume", Where::kStart, LineMeaning::kMissingVolume},
                {"No space left on device", Where::kEnd, LineMeaning::kDiskFull},
                {"There is not enough space on the disk", Where::kEnd, LineMeaning::kDiskFull},
            });
    }

    // 7zz's table has wrong-password lines of its own, so damaged data in an encrypted archive
    // stays kDamaged in FailureOf.
    bool TellsWrongPassword() const override { return true; }

  private:
    static std::string PasswordSwitch(const std::string* password) {
        // For example, a password "secret" gives "-psecret" and none gives "-p-". The password is
        // joined to the switch as a single argument.
        return "-p" + (password != nullptr ? *password : std::string(kNoPassword));
    }

    std::string name_;
};

// unar extracts, lsar lists; both never ask for a password.
class Unar : public ArchiveProgram {
  public:
    const std::string& Name() const override { return name_; }

    std::vector<std::string> ListCommand(const std::string& archive,
                                         const std::string* password) const override {
        // The listing always runs lsar, whatever name_ holds; -j asks for the JSON document that
        // ReadLsarListing reads.
        return WithPassword({"lsar", "-j"}, password, archive);
    }
    std::vector<std::string> ExtractCommand(const std::string& archive, const std::string& target,
                                            const std::string* password) const override {
        // The target is the value of -o. Because no "--" is used, the archive goes last through
        // AsFileArgument, after any password.
        return WithPassword({name_, "-f", "-D", "-o", target}, password, archive);
    }
    std::vector<std::string> PrintCommand(const std::string& archive, const ArchiveEntry& entry,
                                          const std::string* password) const override {
        // -o - sends the data to standard output, and -i makes the arguments after the archive
        // indexes. The lsar index of the entry therefore goes last, as in: unar -q -o - -i a.rar
        // 3.
        std::vector<std::string> command =
            WithPassword({name_, "-q", "-o", "-", "-i"}, password, archive);
        command.push_back(std::to_string(entry.index));
        return command;
    }

    // The document runs from a line "{" to a line "}"; messages may come before and after it.
    Expected<ArchiveListing, ListingFailure> ReadListing(
        const std::vector<std::string>& lines) const override {
        std::string document;
        bool inDocument = false;
        for (const std::string& line : lines) {
            // The "{" line opens the document and the "}" line is still appended before it closes.
            // For example, the lines "note", "{", "\"x\": 1", "}", "done" give "{\n\"x\": 1\n}\n".
            inDocument = inDocument || line == "{";
            if (inDocument) document += line + "\n";
            if (line == "}") inDocument = false;
        }
        Expected<LsarListing, std::string> listing = ReadLsarListing(document);
        if (!listing) return Failure(ListingFailure{std::nullopt, listing.error()});
        // A document that can be read but carries an lsarError fails with a meaning. For example,
        // kLsarPasswordError gives kWrongPassword with the text "lsar error 15".
        if (listing->error != 0) {
            return Failure(ListingFailure{MeaningOfLsarError(listing->error),
                                          "lsar error " + std::to_string(listing->error)});
        }
        return std::move(listing->listing);
    }

    std::optional<LineMeaning> MeaningOf(std::string_view line) const override {
        return MeaningIn(
            line, {
                      {"Successfully extracted to \"", Where::kStart, LineMeaning::kSuccess},
                      {"(Missing or wrong password.)", Where::kEnd, LineMeaning::kWrongPassword},
                      {"This archive requires a password to unpack.", Where::kStart,
                       LineMeaning::kWrongPassword},
                      {"Failed! (Wrong checksum)", Where::kEnd, LineMeaning::kDamaged},
                      {"Failed! (Error on decrunching)", Where::kEnd, LineMeaning::kDamaged},
                      {"(Data is corrupted.)", Where::kEnd, LineMeaning::kDamaged},
                      {"(Attempted to read more data than was available.)", Where::kEnd,
                       LineMeaning::kCutShort},
                      {"Failed! (Failed to write to file)", Where::kEnd, LineMeaning::kDiskFull},
                  });
    }

    // unar may report a wrong password as damaged data, so FailureOf counts damage in an encrypted
    // archive as a wrong password.
    bool TellsWrongPassword() const override { return false; }

  private:
    // Adds "-p" and the password as two separate arguments, and only when a password is given; the
    // archive always comes last. For example, {"lsar", "-j"} with "pw" and "-a.rar" gives lsar -j
    // -p pw ./-a.rar.
    static std::vector<std::string> WithPassword(std::vector<std::string> command,
                                                 const std::string* password,
                                                 const std::string& archive) {
        if (password != nullptr) {
            command.push_back("-p");
            command.push_back(*password);
        }
        command.push_back(AsFileArgument(archive));
        return command;
    }

    // Any number other than the three named ones, including numbers not listed here, is taken as
    // damage.
    static std::optional<LineMeaning> MeaningOfLsarError(int error) {
        if (error == kLsarPasswordError) return LineMeaning::kWrongPassword;
        if (error == kLsarInputError || error == kLsarEndOfFileError) {
            return LineMeaning::kCutShort;
        }
        return LineMeaning::kDamaged;
    }

    std::string name_ = "unar";
};

// unrar's own words (its message texts); "-p-" keeps it from asking for a password.
class Unrar : public ArchiveProgram {
  public:
    const std::string& Name() const override { return name_; }

    std::vector<std::string> ListCommand(const std::string& archive,
                                         const std::string* password) const override {
        // "lta" is unrar's technical listing of all headers, the form that ReadUnrarListing reads.
        return {name_, "lta", PasswordSwitch(password), "--", archive};
    }
    std::vector<std::string> ExtractCommand(const std::string& archive, const std::string& target,
                                            const std::string* password) const override {
        // The destination ends with '/' so that unrar takes it for a directory.
        return {name_, "x", "-o+", "-y", PasswordSwitch(password), "--", archive, target + "/"};
    }
    std::vector<std::string> PrintCommand(const std::string& archive, const ArchiveEntry& entry,
                                          const std::string* password) const override {
        // -inul turns off all of unrar's messages, so only the entry's data reaches standard
        // output. The entry is chosen by its name.
        return {name_, "p", "-inul", PasswordSwitch(password), "--", archive, entry.name};
    }

    Expected<ArchiveListing, ListingFailure> ReadListing(
        const std::vector<std::string>& lines) const override {
        return WithoutMeaning(ReadUnrarListing(lines));
    }

    std::optional<LineMeaning> MeaningOf(std::string_view line) const override {
        return MeaningIn(
            line, {
                      {"All OK", Where::kWhole, LineMeaning::kSuccess},
                      {"The specified password is incorrect.", Where::kWhole,
                       LineMeaning::kWrongPassword},
                      {"Incorrect password for ", Where::kStart, LineMeaning::kWrongPassword},
                      {"Checksum error in the encrypted file ", Where::kStart,
                       LineMeaning::kWrongPassword},
                      {"Cannot find volume ", Where::kStart, LineMeaning::kMissingVolume},
                      {" - checksum error", Where::kEnd, LineMeaning::kDamaged},
                      {"Unexpected end of archive", Where::kWhole, LineMeaning::kCutShort},
                      {"ERROR: Not enough disk space for ", Where::kStart, LineMeaning::kDiskFull},
                      {"Write error in the file ", Where::kStart, LineMeaning::kDiskFull},
                  });
    }

    // A checksum error in an encrypted unrar archive may mean a wrong password, so damage is
    // treated as one when the listing says the archive is encrypted.
    bool TellsWrongPassword() const override { return false; }

  private:
    static std::string PasswordSwitch(const std::string* password) {
        // For example, "pw" gives "-ppw" and none gives "-p-".
        return password != nullptr ? "-p" + *password : "-p-";
    }

    std::string name_ = "unrar";
};

// Compares the upper-cased text after the last dot. It counts as RAR when that text is "RAR", or
// 'R' followed by exactly two digits. So "a.part1.rar", "a.R00" and "a.r99" count, while "a.r1",
// "a.r100" and "a" do not.
bool IsRar(const std::string& archive) {
    const std::string upper = UpperCased(archive);
    const size_t dot = upper.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string_view extension = std::string_view(upper).substr(dot + 1);
    return extension == "RAR" ||
           (extension.size() == 3 && extension[0] == 'R' &&
            extension.find_first_not_of("0123456789", 1) == std::string_view::npos);
}

}  // namespace

// The order is the preference. UnpackVolumes moves on to the next program only when a program's
// listing command is not found. The two SevenZip entries differ only in the executable that is
// run.
std::vector<std::unique_ptr<ArchiveProgram>> ProgramsFor(const std::string& archive) {
    std::vector<std::unique_ptr<ArchiveProgram>> programs;
    if (IsRar(archive)) {
        programs.push_back(std::make_unique<Unrar>());
        programs.push_back(std::make_unique<Unar>());
    } else {
        programs.push_back(std::make_unique<SevenZip>("7zz"));
        programs.push_back(std::make_unique<SevenZip>("7z"));
    }
    return programs;
}

const char* NotInstalledText(const std::string& archive) {
    // Uses the same name test as ProgramsFor, so the text matches the programs that were just
    // tried.
    return IsRar(archive) ? kUnarNotInstalled : kSevenZipNotInstalled;
}

}  // namespace gw
