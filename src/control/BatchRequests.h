#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/Bytes.h"

namespace vondrel {

// One command request to one device: the URL after the device address, the body (none
// makes a GET), the header block replacing defaults, and the time-outs (none: the request
// layer's defaults).
struct CommandRequest {
    std::string urlTail;
    std::optional<Bytes> body;
    std::optional<std::string> headers;
    std::optional<std::int32_t> timeoutMs;
};

CommandRequest stopScriptRequest();
CommandRequest runScriptRequest(const Bytes& scriptBytes);
CommandRequest uploadRequest(const std::string& uploadBody);
CommandRequest brightnessRequest(int sliderPosition);
// Operation codes 1 to 6 of 操作设备; nothing for any other code.
std::optional<CommandRequest> deviceOperationRequest(std::int32_t code);

// Sends the request to `address` through a fresh request object; the reply body (empty when
// the request failed).
Bytes sendCommand(const std::string& address, const CommandRequest& request);

// The 操作日志 text of a message reply: the service's message, readable as UTF-8.
std::string commandResultText(const Bytes& reply);

}  // namespace vondrel
