// Writes articles into a news spool: one directory per group under the root, one file per
// article named by its number, holding the header lines, an empty line and the body, with LF
// line ends. The test news server serves such a spool; anyone can also build one by hand.
//
// A Spool object is used by one thread at a time. Each article file appears whole (written to a
// temporary name, then renamed), so a server may read the spool while articles are added.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace gw::postenc {

struct Header {
    std::string name;
    std::string value;
};
using Headers = std::vector<Header>;

class Spool {
  public:
    explicit Spool(std::filesystem::path root);

    // Number given to the first article of a group that has none yet (1 unless set).
    void SetFirstNumber(const std::string& group, uint64_t first);

    // Stores one article and returns its number: one above the group's highest number, or the
    // group's first number when it is empty. `body` holds LF-separated lines, not dot-stuffed.
    // Throws std::runtime_error when the file cannot be written or the group name is not a
    // plain directory name.
    uint64_t AddArticle(const std::string& group, const Headers& headers, const std::string& body);

    const std::filesystem::path& root() const { return root_; }

  private:
    uint64_t NextNumber(const std::string& group) const;

    std::filesystem::path root_;
    std::map<std::string, uint64_t> first_numbers_;
};

}  // namespace gw::postenc
