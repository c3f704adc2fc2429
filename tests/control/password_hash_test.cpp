/*
 * Tests the password hashing and secret helpers from outside. A hash begins with "scrypt$" and
 * does not contain the password. It matches only the exact password and comes out different on
 * each call. Stored texts that break that format never match. API keys are 32 lowercase hex
 * characters and do not repeat. SameSecret accepts only strings that are equal in full.
 */
#include "control/password_hash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace gw::control {
namespace {

TEST(PasswordHashTest, MatchesOnlyItsPasswordAndSaltsEachHash) {
    const std::string hash = HashPassword("correct horse");
    ASSERT_EQ(hash.rfind("scrypt$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("correct"), std::string::npos);
    EXPECT_TRUE(PasswordMatches("correct horse", hash));
    // Changing one letter's case is enough to fail, so the comparison is exact.
    EXPECT_FALSE(PasswordMatches("correct horsE", hash));
    EXPECT_FALSE(PasswordMatches("", hash));
    // Hashing the same password twice gives two different texts, so equal passwords cannot be
    // spotted by equal hashes.
    EXPECT_NE(HashPassword("correct horse"), hash);
}

TEST(PasswordHashTest, RefusesStoredTextsThatAreNotSuchAHash) {
    const std::string good = HashPassword("pw");
    // 7 is the length of "scrypt$", so the search starts past the prefix and finds the '$' that
    // ends the cost field.
    const std::string tail = good.substr(good.find('$', 7));  // "$r$p$salt$hash" after the cost
    // The cases are: empty text, the bare password, the prefix alone, an extra field, another
    // scheme name ahead of the same fields, a cost too large to read, a cost that is not a number,
    // one character cut off, and a short last field. Each must be refused without a match.
    for (const std::string& stored :
         {std::string(), std::string("pw"), std::string("scrypt$"), good + "$extra",
          "bcrypt" + good.substr(6), "scrypt$99999999999" + tail, "scrypt$x" + tail,
          good.substr(0, good.size() - 1), good.substr(0, good.rfind('$')) + "$zz"}) {
        EXPECT_FALSE(PasswordMatches("pw", stored)) << stored;
    }
}

TEST(PasswordHashTest, ApiKeysAreFreshHex) {
    std::set<std::string> keys;
    for (int i = 0; i < 20; ++i) {
        const std::string key = NewApiKey();
        ASSERT_EQ(key.size(), 32u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
        keys.insert(key);
    }
    // Twenty distinct entries in the set means no key repeated over twenty calls.
    EXPECT_EQ(keys.size(), 20u);
    EXPECT_TRUE(SameSecret("abc", "abc"));
    EXPECT_FALSE(SameSecret("abc", "abd"));
    // A string is refused even when the other is a prefix of it.
    EXPECT_FALSE(SameSecret("abc", "abcd"));
}

}  // namespace
}  // namespace gw::control
