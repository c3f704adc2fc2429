/*
 * Answers every library-manager API request with one fixed failure reply, whatever the request or
 * backend.
 */
#include "control/sab_api.h"

namespace gw::control {

ApiReply AnswerSabApi(const ApiRequest&, ControlBackend&, const ControlOptions&) {
    ApiReply reply;
    reply.body = R"({"status":false,"error":"not yet"})";
    return reply;
}

}  // namespace gw::control
