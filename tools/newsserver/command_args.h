// Walks the command line of the tools' commands: "--flag value" options and plain arguments.
// Every mistake is thrown as std::invalid_argument, which the commands answer with their usage.
#pragma once

#include <cstdint>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/decimal_text.h"

namespace gw::testnews {

// A decimal number from min to max; `what` names it in the message.
inline uint64_t ParseBoundedNumber(const std::string& what, std::string_view text, uint64_t min,
                                   uint64_t max) {
    const auto value = ExactDecimal(text);
    if (!value || *value < min || *value > max)
        throw std::invalid_argument(what + " needs a number from " + std::to_string(min) + " to " +
                                    std::to_string(max) + ", not '" + std::string(text) + "'");
    return *value;
}

class CommandArgs {
  public:
    CommandArgs(int argc, char** argv) : argc_(argc), argv_(argv) {}

    bool Next() { return ++index_ < argc_; }  // moves to the next argument
    std::string current() const { return argv_[index_]; }
    bool IsFlag() const { return current().starts_with("--"); }

    std::string Value() {  // the argument after the current flag
        std::string flag = current();
        if (index_ + 1 >= argc_) throw std::invalid_argument(flag + " needs a value");
        return argv_[++index_];
    }
    uint64_t Number(uint64_t min, uint64_t max) {
        std::string flag = current();
        return ParseBoundedNumber(flag, Value(), min, max);
    }

  private:
    int argc_;
    char** argv_;
    int index_ = 0;
};

// Runs a command's body: a usage mistake exits with 2 after the usage text, any other failure
// with 1; each after one line naming the command.
template <typename Body>
int RunCommand(const char* name, const char* usage, Body body) {
    try {
        return body();
    } catch (const std::invalid_argument& error) {
        std::cerr << name << ": " << error.what() << "\n" << usage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << name << ": " << error.what() << "\n";
        return 1;
    }
}

}  // namespace gw::testnews
