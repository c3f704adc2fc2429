// The records cache: the subjects accepted so far, each with the moment it was first accepted,
// held in a hash set and in a text file with one "time subject" line per record, so that a
// subject seen in an earlier run (or in another group of this run) is rejected. PurgeCache
// cuts the file back to the records younger than an age, once the cache is closed; the file
// always holds every record that was not purged, even when the process is killed mid-purge.
//
// Times are unsigned 32-bit seconds since 1970-01-01 UTC. The cache owns its file descriptor.
// No locking: one thread at a time (the engine thread during a run, the GUI thread otherwise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace gw {

inline constexpr const char* kRecordsCacheFile = "./cache";

class RecordsCache {
  public:
    // Opens or creates the file and loads its whole lines; a trailing piece without an LF, left
    // by an interrupted append, is cut from the file so the next line starts on its own. When
    // the file cannot be opened (or that piece cannot be cut) the cache appends nothing and
    // works in memory only, and fileProblem() says so.
    explicit RecordsCache(std::string fileName = kRecordsCacheFile);
    ~RecordsCache();
    RecordsCache(const RecordsCache&) = delete;
    RecordsCache& operator=(const RecordsCache&) = delete;

    // True when no record with this subject (compared byte for byte) is held.
    bool IsNew(std::string_view subject) const;
    // Adds the record unless the subject is held, appending its line with one write. A time
    // of 0 means now. A failed append is not reported.
    void Add(std::string_view subject, std::uint32_t time = 0);
    // When the held subject was first accepted.
    std::optional<std::uint32_t> AcceptedAt(std::string_view subject) const;
    std::size_t size() const { return records_.size(); }
    // Closes the file and frees the records.
    void Close();
    // Empty while records go to the file; otherwise the sentence telling the user that the file
    // cannot be opened and why.
    const std::string& fileProblem() const { return fileProblem_; }

  private:
    struct SubjectHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };

    void Load();
    // Gives up the file, for the reason in errno.
    void KeepInMemoryOnly();
    // False when the subject is held already.
    bool Insert(std::string_view subject, std::uint32_t time);

    std::string fileName_;
    int fd_ = -1;
    std::string fileProblem_;
    std::unordered_map<std::string, std::uint32_t, SubjectHash, std::equal_to<>> records_;
};

// Cuts fileName back to its lines whose time is greater than now - ageDays * 86400, in their
// order: a record younger than the age stays, one of the age or older goes; an age that reaches
// back before 1970 keeps every record. Times compare as signed 32-bit numbers. The purged copy
// is written to fileName + ".new" and flushed; the old file becomes the backup fileName + ".old"
// (a hard link) and the copy then replaces it with one rename, so fileName holds every record
// that was not purged at every moment. When fileName is missing, a backup left by an earlier
// purge is read instead. Returns an empty text when done (or with nothing to purge); otherwise
// fileName is left as it was and the text is the sentence that says why.
[[nodiscard]] std::string PurgeCache(const std::string& fileName, std::uint32_t ageDays);
// The same at a given moment.
[[nodiscard]] std::string PurgeCache(const std::string& fileName, std::uint32_t ageDays,
                                     std::uint32_t now);

}  // namespace gw
