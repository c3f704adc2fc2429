// Points the registry store at a fresh file in a temporary directory for one test, and puts
// the environment back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "temp_dir.h"

namespace gw::test {

// Sets or unsets one environment variable for its lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (previous_) {
            setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

class RegistryFileTest : public ::testing::Test {
  protected:
    TempDir dir_;
    std::string file_ = (dir_ / "registry.db").string();
    ScopedEnv registry_{"GLEANWIRE_REGISTRY", file_.c_str()};
};

}  // namespace gw::test
