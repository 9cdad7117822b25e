/*
 * Builds the requests that commands make to a phone, sends one and turns the reply into text. The
 * builders only fill a CommandRequest; sendCommand joins its tail to the address and performs it,
 * and commandResultText takes the bytes that come back. No state is kept between calls.
 */
#include "control/BatchRequests.h"

#include "control/BrightnessLevel.h"
#include "control/ReplyText.h"
#include "control/TextBetween.h"
#include "net/HttpRequestObject.h"

namespace vondrel {

namespace {

// The body stays unset rather than empty, which is what makes this a GET.
CommandRequest get(std::string tail) {
    return CommandRequest{std::move(tail), {}, {}, {}};
}

CommandRequest post(std::string tail, Bytes body) {
    return CommandRequest{std::move(tail), std::move(body), {}, {}};
}

}  // namespace

CommandRequest stopScriptRequest() {
    return get(":46952/recycle");
}

CommandRequest runScriptRequest(const Bytes& scriptBytes) {
    return post(":46952/spawn", scriptBytes);
}

CommandRequest uploadRequest(const std::string& uploadBody) {
    return post(":46952/write_script_file", toBytes(uploadBody));
}

// Position 5 becomes level 0.5 and the body {"level":0.5}.
CommandRequest brightnessRequest(int sliderPosition) {
    return post(":46952/set_brightness", toBytes(brightnessBody(brightnessLevel(sliderPosition))));
}

std::optional<CommandRequest> deviceOperationRequest(std::int32_t code) {
    switch (code) {
        case 1: {
            CommandRequest request = post(":58081/system/reboot", toBytes("{\r\n \r\n \r\n}"));
            request.headers = "Content-Type: application/json";
            return request;
        }
        case 2: {
            CommandRequest request = get(":46952/reboot2");
            // One millisecond replaces the request layer's default, which the other codes keep.
            request.timeoutMs = 1;
            return request;
        }
        case 3:
            return get(":46952/respring");
        case 4:
            return get(":46952/lock_screen");
        case 5:
            return get(":46952/unlock_screen");
        case 6:
            return post(":46952/set_user_conf",
                        toBytes("{\"no_nosim_alert\":true,\"no_low_power_alert\":true,"
                                "\"no_idle\":true,\"script_on_daemon\":true,"
                                "\"script_end_hint\":true}"));
        default:
            return std::nullopt;
    }
}

// `address` must carry no port, because each tail built here starts with its own. The call blocks
// until access returns, and since the object is local, concurrent batch tasks share none.
Bytes sendCommand(const std::string& address, const CommandRequest& request) {
    HttpRequestObject object;
    AccessParams params;
    params.url = address + request.urlTail;
    params.body = request.body;
    params.headers = request.headers;
    params.timeoutMs = request.timeoutMs;
    return object.access(params);
}

std::string commandResultText(const Bytes& reply) {
    return replyDisplayText(replyMessage(replyText(reply)));
}

}  // namespace vondrel
