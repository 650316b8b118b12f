// The study service's JSON answers. Internal to the study service.
#pragma once

#include "http/Http.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace kestrova::services::studyreply {

inline Response jsonResponse(const nlohmann::json& body, int status = 200)
{
    Response response = Response::bytes(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                        "application/json; charset=utf-8", status);
    // Every answer is one user's own.
    response.headers.push_back({"Cache-Control", "no-store"});
    return response;
}

inline Response jsonError(int status, std::string_view message)
{
    return jsonResponse(nlohmann::json{{"error", message}}, status);
}

} // namespace kestrova::services::studyreply
