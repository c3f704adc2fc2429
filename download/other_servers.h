// A scanned post's parts that its server lost after the scan, asked of the other enabled
// servers by Message-ID in their order, on the worker's connections to them. The post's own
// connection stays in use meanwhile: no slot is waited for, so a server at its limit is passed
// over.
//
// Used by the worker's thread only.
#pragma once

#include <string>

#include "download/download_context.h"

namespace gw {

class Engine;
class WorkerConnections;

class OtherServers final : public ArticleElsewhere {
  public:
    OtherServers(Engine& engine, WorkerConnections& connections)
        : engine_(engine), connections_(connections) {}

    BufferSocket* Ask(const char* verb, const std::string& messageId, int postServer) override;

  private:
    Engine& engine_;
    WorkerConnections& connections_;
};

}  // namespace gw
