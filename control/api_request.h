// One HTTP request as the control server's handlers see it, parsed and bounded already, and
// the reply they give. Plain values.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gw::control {

struct Upload {
    std::string field;     // the form field's name
    std::string fileName;  // as the client named it: not trusted
    std::string content;
};

struct ApiRequest {
    std::string method;                        // "GET", "POST", ...
    std::string path;                          // without the query
    std::map<std::string, std::string> query;  // decoded; the first of repeated names
    std::map<std::string, std::string> form;   // decoded fields of a POST body
    std::vector<Upload> uploads;
};

struct ApiReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

}  // namespace gw::control
