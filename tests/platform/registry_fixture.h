// Points the registry store at a fresh file in a temporary directory for one test, and puts
// the environment back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "scoped_env.h"
#include "temp_dir.h"

namespace gw::test {

class RegistryFileTest : public ::testing::Test {
  protected:
    TempDir dir_;
    std::string file_ = (dir_ / "registry.db").string();
    ScopedEnv registry_{"GLEANWIRE_REGISTRY", file_.c_str()};
};

}  // namespace gw::test
