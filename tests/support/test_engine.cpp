/*
 * Builds each test's engine with real ArticleDownloader workers and kTestPause for all four
 * timings.
 */
#include "test_engine.h"

#include <memory>

#include "download/article_downloader.h"

namespace gw::test {

// engine_ is declared before installed_, so the engine is fully built before it is installed as
// the process engine.
TestEngine::TestEngine(Env* env)
    : engine_(std::make_unique<ArticleDownloader>(),
              EngineTiming{kTestPause, kTestPause, kTestPause, kTestPause}, env),
      installed_(engine_) {}

}  // namespace gw::test
