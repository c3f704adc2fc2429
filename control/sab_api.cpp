#include "control/sab_api.h"

namespace gw::control {

ApiReply AnswerSabApi(const ApiRequest&, ControlBackend&, const ControlOptions&) {
    return ApiReply{.body = R"({"status":false,"error":"not yet"})"};
}

}  // namespace gw::control
